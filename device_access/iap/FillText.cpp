/*
 * Copies the template, replacing each two-character %s or %d with the next argument.
 */
#include "FillText.h"

std::string FillText(const std::string& templ, std::initializer_list<std::string> args)
{
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < templ.size(); ++i) {
        const bool place = templ[i] == '%' && i + 1 < templ.size() && (templ[i + 1] == 's' || templ[i + 1] == 'd');
        // When the arguments run out, later placeholders stay as written: "%s-%d" with {"7"} gives
        // "7-%d".
        if (place && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}
