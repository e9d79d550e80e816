#include "core/AtomicFile.h"

#include "core/Error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

namespace tallvex {

namespace {

constexpr const char* kFileDomain = "File";

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throwFileError(const char* verb, const std::filesystem::path& path, int err) {
    std::string reason = std::generic_category().message(err);
    throw Error(kFileDomain, -err,
                "The file \"" + path.string() + "\" could not be " + verb + ": " + reason + ".");
}

std::string randomHex(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::random_device device;
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned>(device() & 0xFFu);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xFu]);
    }
    return out;
}

} // namespace

std::string makeUuidString() {
    std::random_device device;
    std::array<std::uint8_t, 16> b{};
    for (auto& byte : b) {
        byte = static_cast<std::uint8_t>(device() & 0xFFu);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0Fu) | 0x40u); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3Fu) | 0x80u); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xFu]);
    }
    return out;
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path staging = path;
    staging += "." + randomHex(6) + ".tmp";

    errno = 0;
    // "x": fail rather than reuse a file someone else created under the same name.
    FilePtr file(std::fopen(staging.string().c_str(), "wbx"));
    if (!file) {
        throwFileError("written", path, errno != 0 ? errno : EIO);
    }
    bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    int err = ok ? 0 : (errno != 0 ? errno : EIO);
    if (std::fflush(file.get()) != 0 && ok) {
        ok = false;
        err = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        err = errno != 0 ? errno : EIO;
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(staging, path, ec);
        if (ec) {
            ok = false;
            err = ec.value();
        }
    }
    if (!ok) {
        std::filesystem::remove(staging, ec);
        throwFileError("written", path, err);
    }
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    errno = 0;
    FilePtr file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        throwFileError("read", path, errno != 0 ? errno : EIO);
    }
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    while (true) {
        std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < chunk.size()) {
            if (std::ferror(file.get()) != 0) {
                throwFileError("read", path, errno != 0 ? errno : EIO);
            }
            break;
        }
    }
    return out;
}

} // namespace tallvex
