// Build step: copies the icon font with its family renamed to ours, so the
// app can register it straight from its resources without a copy at start.
#include "icon_font.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {
// Every occurrence of `from`, one byte a character and big-endian UTF-16, as
// the name table stores it; the lengths match, so offsets stay valid.
void replaceAll(std::string &data, const std::string &from, const std::string &to) {
    for (auto at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size()))
        data.replace(at, from.size(), to);
}

std::string utf16(const std::string &latin1) {
    std::string wide;
    for (char c : latin1)
        wide.append(1, '\0').append(1, c);
    return wide;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "Material Icons";
    const std::string to = kIconFontFamily;
    static_assert(sizeof(kIconFontFamily) == sizeof("Material Icons"),
                  "renamed in place: the lengths must match");
    const auto before = font;
    replaceAll(font, from, to);
    replaceAll(font, utf16(from), utf16(to));
    if (!in || font == before) {
        std::fprintf(stderr, "%s: no family \"%s\" to rename\n", argv[1], from.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << font;
    return out ? 0 : 1;
}
