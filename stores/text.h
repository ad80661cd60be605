#pragma once

#include <string>
#include <string_view>

namespace quorvix::stores {

// The App Store search and lookup parameter that asks for a storefront's own
// language ("&lang=de_de" for "de" and "at"), or empty for other codes.
std::string_view lang_param(std::string_view country);

// Decodes the few HTML character references store texts carry, "&amp;" last,
// so a doubly escaped reference is decoded only once.
std::string decode_entities(std::string_view text);

// application/x-www-form-urlencoded bytes: letters, digits and "*-._" stay,
// a space is "+", every other byte "%XX".
std::string form_encode(std::string_view text);

// The bytes of form data: "+" is a space, "%" and two hex digits a byte; a "%"
// without them stays as it is.
std::string form_decode(std::string_view text);

// The picture address of an App Store picture template at a fixed size.
std::string icon_url(std::string_view picture);        // 256x256
std::string screenshot_url(std::string_view picture);  // 600x1300

}  // namespace quorvix::stores
