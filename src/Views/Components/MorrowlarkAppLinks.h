#pragma once

#include <QUrl>

// Addresses of the maker's web pages that the application points to.
class MorrowlarkAppLinks {
public:
    // The companion phone app's download page: "https://" + the build's web-site host + "/iphone".
    static const QUrl& iPhoneAppURL();
};
