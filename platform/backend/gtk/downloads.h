// Downloads of the web context, saved where the user keeps them and never over their files:
// every download goes to the XDG downloads folder (the home folder when none is set) under its
// sanitized suggested name (see platform/util/download_name.h), numbered when that name is
// taken. The engine writes it into a hidden temporary folder beside its final place; once
// complete it takes the first free name there, which is created exclusively, so no file is ever
// replaced; a failed or cancelled download leaves nothing behind. A saved download is logged at
// info with its path, a failure at warning. No dialog is shown.
//
// A main-frame answer that is not a web page (HTML or XHTML), or that is an attachment, is saved
// the same way instead of replacing the page.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

void save_downloads(WebKitWebContext* context);

// Turns a successful (2xx) main-frame answer that is an attachment or not a web page into a
// download; false, leaving the decision as it is, for any other answer.
bool download_instead_of_showing(WebKitResponsePolicyDecision* decision);

}  // namespace platform::gtk
