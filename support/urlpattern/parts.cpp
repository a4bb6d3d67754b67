/*
 * Gives the pattern syntax of a modifier. None gives the empty string, so callers can append the
 * result without checking.
 */
#include "support/urlpattern/parts.h"

namespace support::urlpattern {

const char* modifier_text(Modifier modifier) {
    switch (modifier) {
        case Modifier::ZeroOrMore:
            return "*";
        case Modifier::Optional:
            return "?";
        case Modifier::OneOrMore:
            return "+";
        case Modifier::None:
            break;
    }
    return "";
}

}  // namespace support::urlpattern
