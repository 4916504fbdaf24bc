// The files layer's Windows calls.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "base/bytes.hpp"
#include "base/messages.hpp"
#include "platform/system.hpp"
#include "platform/wide_text.hpp"
#include "platform/owner_only_windows.hpp"

namespace platform {

extern const bool SLASH_STARTS_PATHS = false;
extern const char TEXT_LINE_END[] = "\r\n";
extern const SystemCodes CODES{ERROR_INVALID_HANDLE, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME,
                               ERROR_ACCESS_DENIED};

namespace {

Result failed(DWORD code) { return Result{false, static_cast<int>(code)}; }
Result failed_with_last_error() { return failed(::GetLastError()); }

HANDLE handle_of(Descriptor fd) { return reinterpret_cast<HANDLE>(fd); }
Descriptor fd_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Names are UTF-8 inside; the wide calls take any name the file system
// holds. One too long for the plain calls is made absolute under the
// \\?\ prefix, which lifts the 260-unit limit.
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

// The whole name of an entry of the output's folder.
std::wstring path_in(const OutputFolder& folder, const char* leaf) {
    return wide_name((std::string(folder.name) + leaf).c_str());
}

HANDLE open_attributes(const std::wstring& name, DWORD flags) {
    return ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FileIdentity identity_by_name(const std::wstring& name, DWORD flags) {
    HANDLE file = open_attributes(name, flags);
    if (file == INVALID_HANDLE_VALUE) return FileIdentity{};
    FileIdentity identity = identity_of_handle(fd_of(file));
    ::CloseHandle(file);
    return identity;
}

NameCall call_failed(DWORD code) {
    bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return NameCall{taken ? NameCall::taken : NameCall::failed, static_cast<int>(code)};
}

// A name in the system's namespace of devices, told by the name alone:
// opening a pipe there would show its server a client that comes and goes.
// Device names (NUL, CON, COM1, to some versions nul.txt) become
// \\.\NAME; pipes are \\.\pipe\NAME.
EntryKind device_namespace(const std::wstring& wide) {
    wchar_t full[MAX_PATH];
    const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return EntryKind::none;
    const bool devices = std::wcsncmp(full, L"\\\\.\\", 4) == 0;
    if (!devices && std::wcsncmp(full, L"\\\\?\\", 4) != 0) return EntryKind::none;
    if (_wcsnicmp(full + 4, L"pipe\\", 5) == 0) return EntryKind::pipe;
    // \\.\C:\... names a file on a drive, as C:\... does.
    const bool drive = length >= 7 && full[5] == L':' && full[6] == L'\\';
    return devices && !drive ? EntryKind::device : EntryKind::none;
}

// The handle itself, no C runtime between: nothing is translated.
Result open_standard(FileHandle& file, DWORD which) {
    HANDLE standard = ::GetStdHandle(which);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return failed_with_last_error();
    }
    file.adopt(fd_of(own));
    return Result{};
}

// The names the ending duty removes (ready_removal).
wchar_t readied[2][2 * 4096 + 128];

}  // namespace

const char* system_error_text(int code) {
    // The system's own text, in English where it has it, as one line.
    static char text[1024];
    wchar_t wide[512];
    auto error = static_cast<DWORD>(code);
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = ::FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                    wide, 512, nullptr);
    if (length == 0) length = ::FormatMessageW(flags, nullptr, error, 0, wide, 512, nullptr);
    for (DWORD i = 0; i < length; ++i) {
        if (wide[i] == L'\r' || wide[i] == L'\n') wide[i] = L' ';
    }
    while (length > 0 && wide[length - 1] == L' ') --length;
    if (length == 0) {
        std::snprintf(text, sizeof text, base::msg::SYSTEM_ERROR, static_cast<unsigned long>(error));
        return text;
    }
    std::size_t n = utf8_from_utf16(wide, length, text);
    text[n] = '\0';
    return text;
}

Result close_descriptor(Descriptor fd) {
    return ::CloseHandle(handle_of(fd)) ? Result{} : failed_with_last_error();
}

// The handles are synchronous: with an OVERLAPPED that gives the offset,
// the call returns once done and leaves the handle's position alone for
// the other threads. At most 1 GiB a call.
DWORD part_at(std::size_t length, std::int64_t offset, OVERLAPPED& where) {
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
}

Moved read_once(Descriptor fd, void* buffer, std::size_t length, std::int64_t offset) {
    OVERLAPPED where{};
    DWORD n = 0;
    if (::ReadFile(handle_of(fd), buffer, part_at(length, offset, where), &n,
                   offset >= 0 ? &where : nullptr)) {
        return Moved{true, n, 0};
    }
    // A pipe whose writer has gone has simply ended.
    DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Moved{true, 0, 0};
    return Moved{false, 0, static_cast<int>(error)};
}

Moved write_once(Descriptor fd, const void* data, std::size_t length, std::int64_t offset) {
    OVERLAPPED where{};
    DWORD n = 0;
    if (::WriteFile(handle_of(fd), data, part_at(length, offset, where), &n,
                    offset >= 0 ? &where : nullptr)) {
        return Moved{true, n, 0};
    }
    return Moved{false, n, static_cast<int>(::GetLastError())};
}

Result open_for_reading(FileHandle& file, const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder, no readable data, fails.
    HANDLE handle = ::CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_with_last_error();
    file.adopt(fd_of(handle));
    return Result{};
}

// Opening a named pipe here neither waits nor lets a writer go.
bool names_a_pipe(const char*) { return false; }

Result open_standard_input(FileHandle& file) { return open_standard(file, STD_INPUT_HANDLE); }

Result open_standard_output(FileHandle& file) { return open_standard(file, STD_OUTPUT_HANDLE); }

// A pipe's room is for its maker to choose here.
void widen_pipe(FileHandle&, std::size_t) {}

bool standard_output_is_terminal() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0;
}

bool is_terminal(const FileHandle& file) {
    DWORD mode = 0;
    return file.is_open() && ::GetConsoleMode(handle_of(file.fd()), &mode) != 0;
}

// For files on a disk: pipes and consoles have no number to go by.
FileIdentity identity_of_handle(Descriptor fd) {
    HANDLE handle = handle_of(fd);
    FileIdentity identity;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
        return identity;
    }
    FILE_ID_INFO id;
    FILE_STANDARD_INFO standard;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) &&
        ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        // 128 bits, little-endian (ReFS); NTFS and wine fill the first 64.
        static_assert(sizeof id.FileId.Identifier == sizeof identity.number);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.FileId.Identifier);
        for (std::size_t half = 0; half < 2; ++half) {
            identity.number[half] = std::uint64_t{base::load_le32(bytes + 8 * half + 4)} << 32 |
                                    base::load_le32(bytes + 8 * half);
        }
        // The 32 bits GetFileInformationByHandle gives too.
        identity.volume = id.VolumeSerialNumber & 0xFFFFFFFFu;
        identity.regular = !standard.Directory;
        identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    } else if (::GetFileInformationByHandle(handle, &info)) {
        identity.number[0] =
            static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        identity.volume = info.dwVolumeSerialNumber;
        identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    } else {
        return identity;
    }
    identity.known = true;
    identity.volume_known = identity.volume != 0;
    return identity;
}

FileIdentity identity_of_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return FileIdentity{};
    // Devices and pipes have no number to go by, and opening one may act.
    if (device_namespace(wide_name(name)) != EntryKind::none) return FileIdentity{};
    return identity_by_name(wide_name(name), 0);
}

FileIdentity identity_of_entry(const OutputFolder& folder, const char* leaf) {
    return identity_by_name(path_in(folder, leaf), FILE_FLAG_OPEN_REPARSE_POINT);
}

FileIdentity identity_of_standard_input() {
    return identity_of_handle(fd_of(::GetStdHandle(STD_INPUT_HANDLE)));
}

EntryKind kind_of_name(const char* name) {
    const std::wstring wide = wide_name(name);
    if (EntryKind special = device_namespace(wide); special != EntryKind::none) return special;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::none;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    HANDLE file = open_attributes(wide, 0);
    if (file == INVALID_HANDLE_VALUE) return EntryKind::other;
    const DWORD type = ::GetFileType(file);
    ::CloseHandle(file);
    if (type == FILE_TYPE_DISK) return EntryKind::regular;
    if (type == FILE_TYPE_CHAR) return EntryKind::device;
    if (type == FILE_TYPE_PIPE) return EntryKind::pipe;
    return EntryKind::other;
}

// Writes at offsets go in order here: what the file systems under wine
// make of them is not known.
AnyOrder takes_writes_in_any_order(const FileHandle&) { return AnyOrder::not_known; }

Result set_file_size(FileHandle& file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(handle_of(file.fd()), FileEndOfFileInfo, &end, sizeof end)) {
        return Result{};
    }
    return failed_with_last_error();
}

bool others_may_read(const FileHandle& file) {
    if (!file.is_open()) return false;
    // Asked by handle, which needs no more than the read it was opened for.
    DWORD size = 0;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    ::GetKernelObjectSecurity(handle_of(file.fd()), wanted, nullptr, 0, &size);
    if (size == 0) return false;
    std::unique_ptr<unsigned char[]> descriptor(new (std::nothrow) unsigned char[size]);
    if (!descriptor ||
        !::GetKernelObjectSecurity(handle_of(file.fd()), wanted, descriptor.get(), size, &size)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    PSID owner = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted) ||
        !::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted)) {
        return false;
    }
    if (!present || acl == nullptr) return true;  // no list at all: everyone may
    const DWORD reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(acl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Entries only for what is made inside a folder do not apply here.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 || (allowed->Mask & reading) == 0) {
            continue;
        }
        PSID sid = &allowed->SidStart;
        bool trusted = (owner != nullptr && ::EqualSid(sid, owner)) ||
                       ::IsWellKnownSid(sid, WinLocalSystemSid) ||
                       ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                       ::IsWellKnownSid(sid, WinCreatorOwnerSid);
        if (!trusted) return true;
    }
    return false;
}

bool name_is_taken(const char* name) {
    return ::GetFileAttributesW(wide_name(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD make_owner_only(OwnerOnly& made, DWORD access) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ::GetLastError();
    DWORD size = 0;
    const bool known =
        ::GetTokenInformation(token, TokenUser, made.user, sizeof made.user, &size) != 0;
    const DWORD code = ::GetLastError();
    ::CloseHandle(token);
    if (!known) return code != 0 ? code : ERROR_INVALID_SID;
    PSID sid = reinterpret_cast<TOKEN_USER*>(made.user)->User.Sid;
    auto* acl = reinterpret_cast<PACL>(made.list);
    if (::InitializeAcl(acl, sizeof made.list, ACL_REVISION) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION, access, sid) &&
        ::InitializeSecurityDescriptor(&made.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&made.descriptor, TRUE, acl, FALSE) &&
        ::SetSecurityDescriptorControl(&made.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return 0;
    }
    return ::GetLastError();
}

// ---- The output file's calls: no files without a name, no links, and no
// folder held open; a hidden name beside the final one, then a move.

std::size_t folder_part_length(const char* name) {
    std::size_t end = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (name[i] == '\\' || name[i] == '/') end = i + 1;
    }
    // "C:name" is in drive C's current folder.
    if (end == 0 && name[0] != '\0' && name[1] == ':') end = 2;
    return end;
}

Result open_folder(OutputFolder&) { return Result{}; }
void close_folder(OutputFolder&) {}

int look_up_entry(const OutputFolder& folder, const char* leaf, EntryKind& kind) {
    const DWORD attributes = ::GetFileAttributesW(path_in(folder, leaf).c_str());
    kind = EntryKind::none;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::other;
        return 0;
    }
    // A missing folder shows when the hidden file cannot be made in it.
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : static_cast<int>(code);
}

NameCall create_entry(const OutputFolder& folder, const char* leaf, FileHandle& file) {
    OwnerOnly access;
    if (DWORD code = make_owner_only(access, FILE_ALL_ACCESS)) {
        return NameCall{NameCall::failed, static_cast<int>(code)};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &access.descriptor, FALSE};
    // Delete sharing lets an ending event remove the name while it is open;
    // the access list keeps everyone else out.
    HANDLE handle = ::CreateFileW(path_in(folder, leaf).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return call_failed(::GetLastError());
    file.adopt(fd_of(handle));
    return NameCall{NameCall::done, 0};
}

NameCall create_unnamed(const OutputFolder&, FileHandle&) {
    return NameCall{NameCall::unsupported, 0};
}

// The file is open with delete sharing: it goes with the last close.
void remove_entry(const OutputFolder& folder, const char* leaf) {
    ::DeleteFileW(path_in(folder, leaf).c_str());
}

// A name too long for the room is not removed by the duty.
void ready_removal(int slot, const OutputFolder& folder, const char* leaf) {
    const std::wstring name = path_in(folder, leaf);
    const std::size_t units = name.size() < std::size(readied[slot]) ? name.size() : 0;
    std::memcpy(readied[slot], name.c_str(), units * sizeof(wchar_t));
    readied[slot][units] = L'\0';
}

void remove_readied(int slot) {
    if (readied[slot][0] != L'\0') ::DeleteFileW(readied[slot]);
}

// A hidden file turned into a plain one (times of 0 stay as they are).
Result prepare_to_name(FileHandle& file) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(handle_of(file.fd()), FileBasicInfo, &info, sizeof info)) {
        return Result{};
    }
    return failed_with_last_error();
}

NameCall link_unnamed(const OutputFolder&, const char*, FileHandle&) {
    return NameCall{NameCall::unsupported, 0};
}

NameCall link_entry(const OutputFolder&, const char*, const char*, FileHandle&) {
    return NameCall{NameCall::unsupported, 0};
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists;
// write-through returns once the move is on disk.
NameCall rename_entry(const OutputFolder& folder, const char* from, const char* to,
                      bool replacing, FileHandle&) {
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(path_in(folder, from).c_str(), path_in(folder, to).c_str(), flags)) {
        return NameCall{NameCall::done, 0};
    }
    return call_failed(::GetLastError());
}

Result flush_file(Descriptor fd) {
    // A device (NUL) or a pipe has no stable storage to flush to.
    HANDLE handle = handle_of(fd);
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::FlushFileBuffers(handle)) {
        return failed_with_last_error();
    }
    return Result{};
}

// The move wrote the folder through.
Result flush_folder(const OutputFolder&) { return Result{}; }

unsigned long process_number() { return ::GetCurrentProcessId(); }

}  // namespace platform
