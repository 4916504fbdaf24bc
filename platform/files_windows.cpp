#include "platform/files.hpp"

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/wide_text.hpp"

namespace platform {
namespace {

HANDLE handle_of(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
std::intptr_t fd_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Names are UTF-8 inside; the wide calls take any name the file system
// holds. A name too long for the plain calls is made absolute and marked
// with the \\?\ prefix, which lifts the 260-unit limit.
std::wstring wide_name(const char* name) {
    std::wstring wide = utf16_from_utf8<wchar_t>(name, std::strlen(name));
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Access for the current user alone, as the mode 0600 gives on POSIX: one
// entry for the user's SID, and a protected list, so that nothing is
// inherited from the folder.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size > 0) {
            user_.reset(new (std::nothrow) unsigned char[size]);
            if (user_ && !::GetTokenInformation(token, TokenUser, user_.get(), size, &size)) {
                user_.reset();
            }
        }
        ::CloseHandle(token);
        if (!user_) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.get())->User.Sid;
        DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
        acl_.reset(new (std::nothrow) unsigned char[acl_size]);
        if (!acl_) return;
        auto* acl = reinterpret_cast<PACL>(acl_.get());
        ready_ = ::InitializeAcl(acl, acl_size, ACL_REVISION) &&
                 ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                 ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED,
                                                SE_DACL_PROTECTED);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }

    // Null when the list could not be made: the file must then not be created.
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::unique_ptr<unsigned char[]> user_;
    std::unique_ptr<unsigned char[]> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

}  // namespace

FileHandle::~FileHandle() { close_quietly(); }

void FileHandle::adopt(std::intptr_t fd) {
    close_quietly();
    fd_ = fd;
}

void FileHandle::close_quietly() {
    if (fd_ >= 0) {
        ::CloseHandle(handle_of(fd_));
        fd_ = -1;
    }
}

bool FileHandle::sync_and_close() {
    if (fd_ < 0) return false;
    HANDLE handle = handle_of(fd_);
    bool ok = true;
    // Only a file on a disk has stable storage to flush to; a device (NUL)
    // or a pipe has none.
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::FlushFileBuffers(handle)) ok = false;
    if (!::CloseHandle(handle)) ok = false;
    fd_ = -1;
    return ok;
}

bool open_for_reading(FileHandle& file, const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, which
    // is what is wanted: it is no readable data.
    HANDLE handle = ::CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(fd_of(handle));
    return true;
}

bool create_exclusive(FileHandle& file, const char* name) {
    OwnerOnly access;
    if (access.attributes() == nullptr) return false;
    HANDLE handle = ::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  access.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.adopt(fd_of(handle));
    return true;
}

std::int64_t read_full(FileHandle& file, void* buffer, std::size_t length) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        std::size_t want = length - got;
        DWORD part = want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want);
        DWORD n = 0;
        if (!::ReadFile(handle_of(file.fd()), at + got, part, &n, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    return static_cast<std::int64_t>(got);
}

bool write_all(FileHandle& file, const void* data, std::size_t length) {
    const auto* at = static_cast<const unsigned char*>(data);
    while (length > 0) {
        DWORD part = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD n = 0;
        if (!::WriteFile(handle_of(file.fd()), at, part, &n, nullptr) || n == 0) return false;
        at += n;
        length -= n;
    }
    return true;
}

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    if (!file.is_open()) return false;
    HANDLE handle = handle_of(file.fd());
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

TextFile::~TextFile() { close(); }

bool TextFile::open(const char* name) {
    close();
    // Text mode: each line end is written as a carriage return and a line
    // feed, as text files on this system have them.
    stream_ = ::_wfopen(wide_name(name).c_str(), L"w");
    if (stream_ == nullptr) return false;
    failed_ = false;
    return true;
}

void TextFile::format(const char* format, ...) {
    if (stream_ == nullptr) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(stream_, format, args) < 0) failed_ = true;
    va_end(args);
}

bool TextFile::close() {
    if (stream_ == nullptr) return false;
    bool ok = !failed_ && std::ferror(stream_) == 0;
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    return ok;
}

}  // namespace platform
