// Host file names on POSIX paths.
#include "host/Filename.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// generic_string stores '/' separators, which every other member searches for.
Filename::Filename(const std::filesystem::path& p) : path_(p.generic_string()) {}

std::filesystem::path Filename::ToPath() const {
    return std::filesystem::path(path_.ToUtf8());
}

Filename Filename::GetFile() const {
    const std::string text = path_.ToUtf8();
    // The name is the text after the last slash: "a/b/c.txt" gives "c.txt" and "a/b/" gives an
    // empty name.
    const auto slash = text.find_last_of('/');
    return Filename(String(slash == std::string::npos ? text : text.substr(slash + 1)));
}

Filename Filename::GetDirectory() const {
    const std::string text = path_.ToUtf8();
    const auto slash = text.find_last_of('/');
    // "x" gives an empty directory, "/x" gives "/" and "a/b/c" gives "a/b".
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return Filename("/");
    return Filename(String(text.substr(0, slash)));
}

String Filename::GetSuffix() const {
    const std::string file = GetFile().GetString().ToUtf8();
    const auto dot = file.find_last_of('.');
    // Only the last dot of the file part counts, and a leading dot is not a suffix: "a.tar.gz"
    // gives "gz" and ".profile" gives none.
    if (dot == std::string::npos || dot == 0)
        return {};
    return String(file.substr(dot + 1));
}

String Filename::GetFileStem() const {
    const std::string file = GetFile().GetString().ToUtf8();
    const auto dot = file.find_last_of('.');
    // This mirrors GetSuffix: "a.tar.gz" gives "a.tar" and ".profile" stays whole.
    if (dot == std::string::npos || dot == 0)
        return String(file);
    return String(file.substr(0, dot));
}

void Filename::SetSuffix(const String& suffix) {
    if (path_.IsEmpty())
        return;
    std::string text = path_.ToUtf8();
    const auto slash = text.find_last_of('/');
    const auto dot = text.find_last_of('.');
    // The dot must lie in the last component, past its first character, so "dir.d/file" becomes
    // "dir.d/file.png" rather than losing ".d/file".
    const bool hasSuffix =
        dot != std::string::npos && (slash == std::string::npos ? dot > 0 : dot > slash + 1);
    if (hasSuffix)
        text.erase(dot);
    // An empty suffix only removes the old one.
    if (suffix.IsPopulated()) {
        text.push_back('.');
        text.append(suffix.ToUtf8());
    }
    path_ = String(text);
}

bool Filename::CheckSuffix(const String& suffix) const {
    // The match ignores ASCII case, so "PNG" matches "png".
    return lower(GetSuffix().ToUtf8()) == lower(suffix.ToUtf8());
}

Filename Filename::operator+(const Filename& part) const {
    if (path_.IsEmpty())
        return part;
    if (part.IsEmpty())
        return *this;
    std::string text = path_.ToUtf8();
    std::string tail = part.path_.ToUtf8();
    // Leading slashes of the part are dropped, so "a" + "/b" gives "a/b" rather than "/b".
    while (!tail.empty() && tail.front() == '/')
        tail.erase(0, 1);
    if (text.back() != '/')
        text += '/';
    return Filename(String(text + tail));
}

}  // namespace host
