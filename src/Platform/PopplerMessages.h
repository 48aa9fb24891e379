#pragma once

// Poppler's complaints about broken files would otherwise reach standard error as if they were ours; they go to the
// debug level of the category "com.morrowlark.app.poppler" instead. Safe to call from any thread, any number of times.
namespace PopplerMessages {

void routeOnce();

} // namespace PopplerMessages
