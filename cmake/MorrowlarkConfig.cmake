# Values that the product keeps in its bundle's property list become build configuration.
set(MORROWLARK_VERSION "${PROJECT_VERSION}" CACHE STRING "Short version string shown to the user")
set(MORROWLARK_BUILD_NUMBER "1" CACHE STRING "Build number")
set(MORROWLARK_SUPPORT_ENDPOINT "" CACHE STRING "HTTPS endpoint of support submissions")
set(MORROWLARK_UPDATE_FEED_URL "" CACHE STRING "HTTPS address of the update feed; empty leaves update checks off")
set(MORROWLARK_WEBSITE_HOST "morrowlark.example" CACHE STRING "Host of the maker's web site, which serves the phone app's page")
set(MORROWLARK_CONTACTS_USAGE_TEXT
  "Morrowlark uses your contacts to show names and photos instead of phone numbers and email addresses."
  CACHE STRING "Why the application asks for access to contacts")
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in ${PROJECT_BINARY_DIR}/generated/BuildConfig.h @ONLY)
target_include_directories(morrowlark_flags INTERFACE ${PROJECT_BINARY_DIR}/generated)
