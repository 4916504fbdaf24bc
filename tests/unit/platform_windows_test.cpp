// The Windows side of platform/: the output's access list, the
// environment, and the console's keys as the entry receives them.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/console.hpp"

namespace {

using platform::TWO_PART_KEY;

// The names in a folder, the hidden ones included.
std::vector<std::wstring> folder_entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as one with nothing in it, so an
    // empty result alone does not prove that the folder exists.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        // The search also reports the folder itself and its parent. They must be left out, or no
        // folder would count as empty and the destructor below would try to delete them.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// A scratch folder of its own, removed with what is in it.
class ScratchFolder {
public:
    // Makes a folder whose name joins the process number and a counter, such as quelm-unit-4242-1
    // for the second folder of process 4242. Test programs running side by side and tests within
    // one program thus get different folders. The temporary path ends with a backslash already, so
    // none is added.
    ScratchFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        static int made = 0;
        path_ = std::wstring(base) + L"quelm-unit-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(made++);
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    // A read-only file cannot be deleted, so the attributes are reset first, and the folder goes
    // last because it must be empty. Subfolders are not entered. The tests declare the folder
    // before their files: locals are destroyed in reverse order, so the file objects are gone by
    // the time this runs.
    ~ScratchFolder() {
        for (const std::wstring& name : folder_entries(path_)) {
            ::SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(wide(name).c_str());
        }
        ::RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    std::wstring wide(const std::wstring& file) const { return path_ + L"\\" + file; }
    // The UTF-8 name of a file in the folder; an empty leaf names the
    // folder itself.
    std::string name(const std::wstring& file) const {
        std::wstring full = file.empty() ? path_ : wide(file);
        // With -1 for the length, the count includes the closing zero: a path of 20 ASCII
        // characters gives 21. The string is made that long for the second call, and the resize
        // below takes the zero off again.
        int n = ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), -1, out.data(), n, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n - 1));
        return out;
    }

private:
    std::wstring path_;
};

// Returns the whole buffer and not just the SID, because the Sid pointer in TOKEN_USER points into
// that same buffer. The caller must keep the vector for as long as it uses the SID. An empty
// vector means failure.
std::vector<unsigned char> token_user() {
    HANDLE token = nullptr;
    std::vector<unsigned char> user;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    // The first call has no buffer and is expected to fail; it is made for the size it reports.
    // The second call fills a buffer of that size.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    ::CloseHandle(token);
    return user;
}

bool running_on_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and that of Windows does not, so finding the name is the
    // test; it is not called.
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Everyone, Authenticated Users, and the Users group.
bool is_everyone_or_users(PSID sid) {
    const WELL_KNOWN_SID_TYPE others[] = {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid};
    for (WELL_KNOWN_SID_TYPE type : others) {
        // The SIDs are compared by value, so this works for one that lies inside an access list
        // entry as well as for one in a buffer of its own.
        if (::IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

TEST(WindowsFiles, OutputIsItsOwnersAloneAndTakesItsNameOnlyWhenPublished) {
    ScratchFolder folder;
    // The blank and the letter outside ASCII check that the UTF-8 name given to create leads to
    // the same file as the wide name used by the system calls here.
    const std::wstring leaf = L"owner-only \u00e9.bin";
    std::string name = folder.name(leaf);
    {
        // The inner block ends the output's life before the folder is listed again, so what is
        // checked afterwards is the state that remains.
        platform::OutputFile output;
        ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
        ASSERT_TRUE(platform::write_all(output.file(), "abc", 3).ok);
        // Meanwhile only a hidden name is there.
        std::vector<std::wstring> during = folder_entries(folder.path());
        // Exactly one entry: the data is already written, yet the final name does not show and
        // there is no second scratch file.
        ASSERT_EQ(during.size(), 1u);
        EXPECT_NE(during[0], leaf);
        EXPECT_TRUE(::GetFileAttributesW(folder.wide(during[0]).c_str()) & FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(output.sync());
        ASSERT_EQ(output.publish().how, platform::Published::published);
    }
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{leaf});
    DWORD attributes = ::GetFileAttributesW(folder.wide(leaf).c_str());
    // Must come before the flag test: INVALID_FILE_ATTRIBUTES has all bits set, so a file that is
    // not there would seem hidden.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN);

    std::vector<unsigned char> descriptor(4096);
    DWORD needed = 0;
    ASSERT_TRUE(::GetFileSecurityW(folder.wide(leaf).c_str(), DACL_SECURITY_INFORMATION,
                                   descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                   &needed));
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
    // Two conditions, because a descriptor can say that a list is present and still hold a null
    // pointer, which grants access to everyone. A list with no entries is the opposite and grants
    // none.
    ASSERT_TRUE(present && acl != nullptr) << "no list at all would let everyone in";
    std::vector<unsigned char> user = token_user();
    ASSERT_FALSE(user.empty());
    // Points into user, which therefore has to stay alive and unchanged through the loop below.
    PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    bool user_allowed = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Other kinds of entry, such as those that deny, grant nothing and are passed over.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The SID is stored in the entry itself and SidStart is its first part, so the address of
        // that field is the address of the SID.
        PSID sid = &allowed->SidStart;
        EXPECT_FALSE(is_everyone_or_users(sid)) << "entry " << i << " lets others in";
        // Compares the masked bits with the full set, since a test for non-zero would accept an
        // entry that grants reading alone.
        if (::EqualSid(sid, user_sid)) user_allowed = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    }
    EXPECT_TRUE(user_allowed);
    // wine keeps no access list: it sets the Unix mode from it (the user's
    // rights for the owner and group, none for others) and shows a list
    // made up from that mode, so the exact list shows only on Windows.
    if (!running_on_wine()) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.data(), &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder's entries must not be inherited";
        // With one entry in the list and user_allowed true, that entry is the user's own and no
        // one else is named.
        EXPECT_EQ(acl->AceCount, 1);
    }

    platform::OutputFile again;
    EXPECT_EQ(again.create(name.c_str()).how, platform::Created::name_taken)
        << "an existing file is never replaced";
}

TEST(WindowsFiles, ANameThatAppearsMeanwhileIsLeftAloneAndNothingElseStays) {
    ScratchFolder folder;
    std::string name = folder.name(L"late.bin");
    platform::OutputFile output;
    // The name is free at this moment, so create succeeds; the clash comes only later, when the
    // output is to take its name.
    ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
    ASSERT_TRUE(platform::write_all(output.file(), "mine", 4).ok);
    // CREATE_NEW fails if the name exists. That it succeeds here shows that the output in progress
    // does not hold its final name.
    HANDLE other = ::CreateFileW(folder.wide(L"late.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(other, "theirs", 6, &written, nullptr);
    ::CloseHandle(other);
    EXPECT_EQ(output.publish().how, platform::Published::name_taken);
    // The output object is still alive here, so it is publish itself that clears away the hidden
    // file when the name is taken, not the destructor.
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"late.bin"});
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    // The zeros after the six bytes read end the string for the comparison below.
    char back[16] = {};
    EXPECT_EQ(platform::read_full(file, back, sizeof back).length, 6);
    EXPECT_STREQ(back, "theirs");
}

TEST(WindowsFiles, AnOutputNotPublishedLeavesNothing) {
    ScratchFolder folder;
    std::string name = folder.name(L"dropped.bin");
    {
        // Leaving the block without publish is the case under test: the destructor has to remove
        // the hidden file and what was written to it.
        platform::OutputFile output;
        ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
        ASSERT_TRUE(platform::write_all(output.file(), "gone", 4).ok);
    }
    EXPECT_TRUE(folder_entries(folder.path()).empty());
}

TEST(WindowsFiles, ReadsWhatWasWrittenAndKnowsItsSize) {
    ScratchFolder folder;
    std::string name = folder.name(L"\u6587\u4ef6.bin");
    std::vector<unsigned char> data(100000);
    // 7 is odd, so the bytes run through all 256 values before they repeat. Zeros, line ends and
    // 0x1A are among them, and a read or write in text mode would alter such data.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    {
        platform::OutputFile output;
        ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
        ASSERT_TRUE(platform::write_all(output.file(), data.data(), data.size()).ok);
        ASSERT_EQ(output.publish().how, platform::Published::published);
    }
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::regular_file_size(file, size));
    EXPECT_EQ(size, data.size());
    // The file was made by OutputFile, so this ties the access list it sets to the question asked
    // of key files. The test with open.key below has the opposite answer.
    EXPECT_FALSE(platform::others_may_read(file));
    // Ten bytes more than the file holds: the read has to stop at the end and report 100000,
    // neither failing nor counting the rest of the buffer.
    std::vector<unsigned char> back(data.size() + 10);
    EXPECT_EQ(platform::read_full(file, back.data(), back.size()).length, static_cast<std::int64_t>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    // At the end of the file a further read gives 0, which is an end and not an error; errors give
    // -1.
    EXPECT_EQ(platform::read_full(file, back.data(), back.size()).length, 0);
}

// Parts written at their offsets, the last first, make the file that
// writes in order make.
TEST(WindowsFiles, PartsWrittenAtTheirOffsetsMakeTheFile) {
    ScratchFolder folder;
    std::string name = folder.name(L"parts.bin");
    std::vector<unsigned char> data(100000);
    // i * 11 alone repeats every 256 bytes, and 16384 is a multiple of 256, so all parts would
    // look alike and a misplaced one would not show. The second term moves them apart: the first
    // byte is 0 in part 0 and 54 in part 1.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 11 + i / 300);
    {
        platform::OutputFile output;
        ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
        // 100000 / 16384 + 1 gives 7 parts, and the body sees 6 down to 0, because the test comes
        // before the decrement; an unsigned counter could not be tested for being below zero. Part
        // 6 is written first, at 98304 in a file still empty, and has 1696 bytes.
        for (std::size_t part = data.size() / 16384 + 1; part-- > 0;) {
            std::size_t at = part * 16384;
            std::size_t length = std::min<std::size_t>(16384, data.size() - at);
            platform::WriteResult wrote = platform::write_all_at(output.file(), data.data() + at, length, at);
            ASSERT_TRUE(wrote.ok) << "at " << at;
            EXPECT_EQ(wrote.stored, length);
        }
        ASSERT_EQ(output.publish().how, platform::Published::published);
    }
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    std::vector<unsigned char> back(data.size() + 10);
    EXPECT_EQ(platform::read_full(file, back.data(), back.size()).length, static_cast<std::int64_t>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
}

// Reads at an offset give what reading in order gives there: the bytes up
// to the end, then nothing; several threads read the one handle at once.
TEST(WindowsFiles, ReadsAtOffsetsOnSeveralThreadsAsInOrder) {
    ScratchFolder folder;
    std::string name = folder.name(L"at.bin");
    std::vector<unsigned char> data(300000);
    // The second term adds 64 from one 16 KiB part to the next, so the parts of the four threads
    // below begin with 0, 64, 128 and 192. Bytes read for another thread's offset would therefore
    // show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + i / 256);
    {
        platform::OutputFile output;
        ASSERT_EQ(output.create(name.c_str()).how, platform::Created::created);
        ASSERT_TRUE(platform::write_all(output.file(), data.data(), data.size()).ok);
        ASSERT_EQ(output.publish().how, platform::Published::published);
    }
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::int64_t got;
    };
    const Case cases[] = {
        {0, 65536, 65536},             // a whole batch from the start
        {65528, 65544, 65544},         // a batch with the 8 bytes before it
        {299990, 65536, 10},           // the short end
        {300000, 16384, 0},            // just at the end
        {1ull << 33, 16384, 0},        // far past it, beyond 32 bits
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> back(c.length, 0xEE);
        EXPECT_EQ(platform::read_full_at(file, back.data(), back.size(), c.offset).length, c.got)
            << "at " << c.offset;
        for (std::int64_t i = 0; i < c.got; ++i) {
            // An ASSERT, so that the first wrong byte ends the test instead of giving a message
            // for each of thousands.
            ASSERT_EQ(back[static_cast<std::size_t>(i)], data[c.offset + static_cast<std::uint64_t>(i)])
                << "at " << c.offset << " + " << i;
        }
    }
    // Four threads, each reading every fourth 16 KiB part, many times over.
    struct Reader {
        // What one thread is given and what it gives back. The handle and the data are shared and
        // only read from; same belongs to one thread, so no two write to the same place and no
        // lock is needed.
        platform::FileHandle* file;
        const std::vector<unsigned char>* data;
        unsigned first;
        bool same = true;
    };
    // The array must outlive the threads, which hold pointers into it; the wait below sees to
    // that.
    Reader readers[4] = {{&file, &data, 0}, {&file, &data, 1}, {&file, &data, 2}, {&file, &data, 3}};
    HANDLE threads[4];
    for (unsigned t = 0; t < 4; ++t) {
        // A lambda that captures nothing converts to the plain function pointer CreateThread
        // takes, so everything the thread needs comes through its one argument.
        threads[t] = ::CreateThread(nullptr, 0, [](LPVOID at) -> DWORD {
            auto& r = *static_cast<Reader*>(at);
            std::vector<unsigned char> back(16384);
            for (int round = 0; round < 20; ++round) {
                // 300000 bytes make 19 parts, 0 to 18. Thread 2 reads 2, 6, 10, 14 and 18, and the
                // last of these, at 294912, holds 5088 bytes.
                for (std::size_t part = r.first; part * 16384 < r.data->size(); part += 4) {
                    std::uint64_t offset = part * 16384;
                    std::size_t want = std::min<std::size_t>(16384, r.data->size() - offset);
                    // Asks for a full 16384 bytes each time, even at the end, where the read must
                    // come back with 5088 and no error.
                    std::int64_t got =
                        platform::read_full_at(*r.file, back.data(), back.size(), offset).length;
                    // The length is compared first: after a short read the buffer still holds
                    // bytes of the part before, and comparing those would mislead.
                    if (got != static_cast<std::int64_t>(want) ||
                        std::memcmp(back.data(), r.data->data() + offset, want) != 0) {
                        r.same = false;
                    }
                }
            }
            return 0;
        }, &readers[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    ::WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    // All four threads have ended by now, so their flags can be read without a lock, and the
    // expectations run on the test's own thread.
    for (unsigned t = 0; t < 4; ++t) {
        ::CloseHandle(threads[t]);
        EXPECT_TRUE(readers[t].same) << "thread " << t;
    }
}

// A read the handle does not allow fails with the system's reason.
TEST(WindowsFiles, AReadAtAnOffsetThatFailsGivesTheReason) {
    ScratchFolder folder;
    platform::OutputFile output;
    ASSERT_EQ(output.create(folder.name(L"write-only.bin").c_str()).how, platform::Created::created);
    ASSERT_TRUE(platform::write_all(output.file(), "0123456789", 10).ok);
    unsigned char back[10];
    platform::ReadResult got = platform::read_full_at(output.file(), back, sizeof back, 0);
    EXPECT_EQ(got.length, -1);
    EXPECT_EQ(got.error, static_cast<int>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(got.before_failure, 0u);
}

TEST(WindowsFiles, AKeyFileOthersMayReadIsToldApart) {
    ScratchFolder folder;
    std::string name = folder.name(L"open.key");
    // Everyone may read it, as a file made with the usual umask on POSIX.
    std::vector<unsigned char> user = token_user();
    ASSERT_FALSE(user.empty());
    PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // SIDs and access lists hold DWORD fields, so the byte arrays that stand in for them need the
    // alignment of a DWORD.
    alignas(DWORD) unsigned char everyone[SECURITY_MAX_SID_SIZE];
    DWORD everyone_size = sizeof everyone;
    ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &everyone_size));
    // Ample room: the header takes 8 bytes, and each of the two entries 8 more and a SID of at
    // most 68, 160 bytes together.
    alignas(DWORD) unsigned char list[512];
    auto* acl = reinterpret_cast<PACL>(list);
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeAcl(acl, sizeof list, ACL_REVISION));
    // The user keeps full access, so that this test can open the file and the folder's destructor
    // can delete it.
    ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user_sid));
    ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, everyone));
    // The descriptor keeps a pointer to the list and the attributes one to the descriptor, so all
    // three must live until CreateFileW has returned.
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    HANDLE made = ::CreateFileW(folder.wide(L"open.key").c_str(), GENERIC_WRITE, 0, &attributes,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    // One entry that lets Everyone read is enough for a yes, although the first entry names the
    // user alone.
    EXPECT_TRUE(platform::others_may_read(file));
}

TEST(WindowsFiles, FailuresGiveTheSystemsReason) {
    platform::FileHandle file;
    platform::Result opened = platform::open_for_reading(file, "no such file here.txt");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error, static_cast<int>(ERROR_FILE_NOT_FOUND));
    std::string text = platform::error_text(opened.error);
    EXPECT_FALSE(text.empty());
    // System messages usually end with a line end. The text must come without it, as it would
    // break the line of a message it is put into.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // 0 is the system's code for success, so its own text would speak of success in the middle of
    // a failure; a fixed sentence is expected instead.
    EXPECT_STREQ(platform::error_text(0), "The system gave no reason.");
}

// The report is made to replace its name; its text has this system's line ends.
TEST(WindowsFiles, TheReportReplacesItsName) {
    ScratchFolder folder;
    std::string name = folder.name(L"quelm.rpt");
    EXPECT_STREQ(platform::TEXT_LINE_END, "\r\n");
    // Two rounds under one name. The first shows that Replaces::existing does not need a file to
    // be there, the second that the old report gives way.
    for (std::string text : {"first\r\n", "second line\r\nthird\r\n"}) {
        platform::OutputFile report;
        ASSERT_EQ(report.create(name.c_str(), platform::Replaces::existing).how,
                  platform::Created::created);
        ASSERT_TRUE(platform::write_all(report.file(), text.data(), text.size()).ok);
        ASSERT_EQ(report.publish().how, platform::Published::published);
    }
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::wstring>{L"quelm.rpt"});
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    char back[64] = {};
    // 13 bytes for the second line and 7 for the third, line ends included. Had the first report
    // been added to and not replaced, there would be 27. One byte of the buffer is held back for
    // the closing zero.
    EXPECT_EQ(platform::read_full(file, back, sizeof back - 1).length, 20);
    EXPECT_STREQ(back, "second line\r\nthird\r\n");
}

TEST(WindowsFiles, AFolderIsNoInput) {
    ScratchFolder folder;
    // The empty leaf gives the path of the folder itself, which exists, so the refusal below is
    // not that of an unknown name.
    std::string name = folder.name(L"");
    platform::FileHandle file;
    EXPECT_FALSE(platform::open_for_reading(file, name.c_str()));
}

TEST(WindowsProcess, EnvironmentKeepsEmptyApartFromUndefined) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_EMPTY", L""));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_TEXT", L"gr\u00fc\u00dfe \U0001F600"));
    ::SetEnvironmentVariableW(L"QUELM_UNIT_NONE", nullptr);

    const char* empty = platform::environment_value("QUELM_UNIT_EMPTY");
    // The system call returns length 0 both for an empty variable and for one not defined. The two
    // must come out differently here: an empty string for the first, a null pointer for the
    // second.
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(platform::environment_value("QUELM_UNIT_NONE"), nullptr);
    const char* text = platform::environment_value("QUELM_UNIT_TEXT");
    ASSERT_NE(text, nullptr);
    // The last character is two units in UTF-16 and four bytes in UTF-8. The literal is split
    // before the e, which would otherwise be read as a further digit of \x9f.
    EXPECT_STREQ(text, "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");

    // Longer than any first guess at its size.
    std::wstring long_value(5000, L'k');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_TEXT", long_value.c_str()));
    // The same variable as above with a new value, so this also shows that the value is read
    // afresh and not kept from the first call.
    EXPECT_EQ(std::string(platform::environment_value("QUELM_UNIT_TEXT")), std::string(5000, 'k'));
}

// The command line as the process parameters hold it, which is what other
// processes are shown.
std::wstring shown_command_line() {
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info{};
    // Status 0 is success. On failure the result is an empty string, which the test below refuses
    // before it compares anything.
    if (query == nullptr ||
        query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0) {
        return L"";
    }
    const UNICODE_STRING& line = info.PebBaseAddress->ProcessParameters->CommandLine;
    // Length counts bytes, not characters, and the text need not end with a zero, so the string is
    // built from the pointer and half that number.
    return std::wstring(line.Buffer, line.Length / sizeof(wchar_t));
}

TEST(WindowsProcess, CommandLineIsBlankedFromTheWordAsked) {
    std::wstring before = shown_command_line();
    ASSERT_FALSE(before.empty());
    platform::CommandWords words = platform::command_words(0, nullptr);
    ASSERT_GE(words.count, 1) << "the test runner passes at least one word";
    // A copy made before the words are hidden. It serves to find the word in the old line and, at
    // the end, to check that the words handed out did not change.
    std::string last = words.words[words.count - 1];
    platform::hide_command_words_from(words.count - 1);
    std::wstring after = shown_command_line();
    // The line is blanked in place and keeps its length, which lets the two be compared position
    // by position.
    ASSERT_EQ(after.size(), before.size());
    // The program's name and the words before the last stand as they were;
    // from the last word on, only blanks.
    std::size_t kept = before.rfind(std::wstring(last.begin(), last.end()));
    // rfind, because the same text may also occur earlier in the line. With t.exe "--a b" the word
    // is found at 7 and the loop below steps back over the quote to 6; from there on, the closing
    // quote included, blanks are expected.
    ASSERT_NE(kept, std::wstring::npos);
    while (kept > 0 && before[kept - 1] == L'"') --kept;
    EXPECT_EQ(after.substr(0, kept), before.substr(0, kept));
    EXPECT_EQ(after.substr(kept), std::wstring(before.size() - kept, L' '));
    EXPECT_EQ(std::wstring(::GetCommandLineW()), after);
    // The words handed out are copies, untouched.
    EXPECT_EQ(std::string(words.words[words.count - 1]), last);
}

// The environment block itself, as the process parameters hold it (what
// other processes read), and its length up to the closing zero.
std::wstring environment_block() {
    struct Parameters {
        // The structure as winternl.h declares it ends with the command line; the pointer to the
        // environment follows directly after it, so one more member reaches it.
        RTL_USER_PROCESS_PARAMETERS known;
        const wchar_t* environment;
    };
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info{};
    if (query == nullptr ||
        query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0) {
        return L"";
    }
    const wchar_t* block =
        reinterpret_cast<const Parameters*>(info.PebBaseAddress->ProcessParameters)->environment;
    // The block is a row of strings, each with its own zero, closed by an empty one. In A=1, zero,
    // B=2, zero, zero, the pointer goes from 0 to 4 to 8 and stops there.
    const wchar_t* end = block;
    while (*end != L'\0') end += std::wcslen(end) + 1;
    // The units just past the end too, where a value moved out may linger.
    return std::wstring(block, static_cast<std::size_t>(end - block) + 64);
}

TEST(WindowsProcess, AWipedVariableIsEmptyAndGoneFromTheBlock) {
    const wchar_t secret[] = L"s3cr3t-\u00e9t\u00e9";
    // Sets the variable through the C runtime, which keeps a copy of its own and passes the value
    // on to the system. Both places then hold the secret, and both are checked below.
    ASSERT_EQ(::_wputenv_s(L"QUELM_UNIT_SECRET", secret), 0);
    std::wstring before = environment_block();
    // The value has to be found before the wipe, or not finding it afterwards would prove nothing.
    ASSERT_NE(before.find(secret), std::wstring::npos);
    wchar_t windows_folder[MAX_PATH] = {};
    // A variable whose name sorts after the wiped one. If the wipe moved or overwrote too much of
    // the block, its length or text would change.
    DWORD windows_length = ::GetEnvironmentVariableW(L"WINDIR", windows_folder, MAX_PATH);
    ASSERT_GT(windows_length, 0u);

    ASSERT_STREQ(platform::environment_value("QUELM_UNIT_SECRET"), "s3cr3t-\xc3\xa9t\xc3\xa9");
    platform::wipe_environment_value("QUELM_UNIT_SECRET");

    EXPECT_EQ(environment_block().find(secret), std::wstring::npos) << "the value lingers in the block";
    const char* after = platform::environment_value("QUELM_UNIT_SECRET");
    ASSERT_NE(after, nullptr) << "the variable stays defined";
    EXPECT_STREQ(after, "");
    const char* runtime = std::getenv("QUELM_UNIT_SECRET");
    // Either outcome will do, since the C runtime may drop a variable set to nothing instead of
    // keeping it empty.
    EXPECT_TRUE(runtime == nullptr || runtime[0] == '\0') << "the C runtime's copy keeps it";
    // The variables after it in the block are whole.
    wchar_t again[MAX_PATH] = {};
    EXPECT_EQ(::GetEnvironmentVariableW(L"WINDIR", again, MAX_PATH), windows_length);
    EXPECT_STREQ(again, windows_folder);
    // There is no result to check: a variable that is not defined has to be passed over quietly.
    platform::wipe_environment_value("QUELM_UNIT_NOT_DEFINED");
}

TEST(WindowsProcess, ClockAndProcessors) {
    std::uint64_t first = platform::monotonic_nanoseconds();
    ::Sleep(20);
    std::uint64_t second = platform::monotonic_nanoseconds();
    EXPECT_GT(first, 0u);
    // 15 ms, five fewer than slept, because Sleep goes by the system's clock ticks and may end a
    // little early.
    EXPECT_GE(second - first, 15000000u);
    EXPECT_GE(platform::usable_processors(), 1u);
}

// The console standard input is set to, and key events written into it
// as a keyboard would make them: the process's own console when it has
// one, otherwise a new one.
class ConsoleKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before anything is changed, since TearDown puts it back even when the test is
        // skipped further down.
        saved_input_ = ::GetStdHandle(STD_INPUT_HANDLE);
        input_ = open_console_input();
        // wine makes a working console only for a program on a terminal
        // (tests/cases/wine_console.py runs these tests there); without a display, a new one
        // waits seconds for wine's desktop and may end the process.
        if (input_ == INVALID_HANDLE_VALUE && running_on_wine()) {
            GTEST_SKIP() << "no console: under wine, run on a terminal";
        }
        if (input_ == INVALID_HANDLE_VALUE) {
            // Letting go of one console and making another can change the standard handles, so
            // these two are kept and set again afterwards.
            HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
            HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
            // A process may belong to a console that has no input: leave it.
            ::FreeConsole();
            // Remembered so that TearDown frees only a console made here and leaves alone one the
            // process came with.
            made_console_ = ::AllocConsole() != 0;
            // Screen output stays where the test runner reads it.
            ::SetStdHandle(STD_OUTPUT_HANDLE, output);
            ::SetStdHandle(STD_ERROR_HANDLE, error);
            input_ = open_console_input();
        }
        // Skipping here passes over the test's body, but TearDown still runs, which is why it
        // checks input_ before closing it.
        if (input_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console can be made here";
        ::SetStdHandle(STD_INPUT_HANDLE, input_);
        ::FlushConsoleInputBuffer(input_);
    }
    // The standard handle is set back first, so that it does not refer to input_ once that is
    // closed. The console itself is let go last.
    void TearDown() override {
        ::SetStdHandle(STD_INPUT_HANDLE, saved_input_);
        if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
        if (made_console_) ::FreeConsole();
    }

    static HANDLE open_console_input() {
        // CONIN$ names the console's input even when standard input comes from a file or a pipe.
        // Write access is needed to put key events into it.
        HANDLE h = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        // A handle that opens but has no console mode is of no use to these tests. It is closed
        // and reported as INVALID_HANDLE_VALUE, so callers have one value to check.
        if (h != INVALID_HANDLE_VALUE && !::GetConsoleMode(h, &mode)) {
            ::CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
        return h;
    }

    static INPUT_RECORD key(bool down, WORD virtual_key, WORD scan, wchar_t character,
                            DWORD state = 0, WORD repeats = 1) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = repeats;
        r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
        r.Event.KeyEvent.wVirtualScanCode = scan;
        r.Event.KeyEvent.uChar.UnicodeChar = character;
        r.Event.KeyEvent.dwControlKeyState = state;
        return r;
    }
    // A key pressed and let go.
    void press(WORD virtual_key, WORD scan, wchar_t character, DWORD state = 0) {
        events_.push_back(key(true, virtual_key, scan, character, state));
        events_.push_back(key(false, virtual_key, scan, character, state));
    }
    void send() {
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(input_, events_.data(), static_cast<DWORD>(events_.size()), &written));
        ASSERT_EQ(written, events_.size());
        events_.clear();
    }
    DWORD mode() {
        DWORD m = 0;
        ::GetConsoleMode(input_, &m);
        return m;
    }
    // The console gives keys, never bytes or pauses; -1 at the end.
    static int key_of(platform::Console& console) {
        const platform::ConsoleInput input = console.read_input();
        EXPECT_NE(input.kind, platform::ConsoleInput::byte);
        EXPECT_NE(input.kind, platform::ConsoleInput::pause);
        return input.kind == platform::ConsoleInput::key ? input.code : -1;
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    std::vector<INPUT_RECORD> events_;

private:
    HANDLE saved_input_ = nullptr;
    bool made_console_ = false;
};

TEST_F(ConsoleKeys, KeysArriveAsTheEntryTakesThem) {
    // The keys come while the entry holds the console, as typed keys do:
    // with processed input on, the console would act on Ctrl-C at once.
    platform::Console input;
    ASSERT_TRUE(input.ready());
    press('A', 30, L'a');
    events_.push_back(key(true, VK_SHIFT, 42, 0, SHIFT_PRESSED));  // modifiers alone give nothing
    press('B', 48, L'B', SHIFT_PRESSED);
    events_.push_back(key(false, VK_SHIFT, 42, 0));
    press(VK_UP, 72, 0, ENHANCED_KEY);
    press(VK_LEFT, 75, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY);
    press(VK_F1, 59, 0, SHIFT_PRESSED);
    press(VK_F11, 87, 0);
    press(VK_DOWN, 80, 0, LEFT_ALT_PRESSED);
    press(VK_HOME, 71, 0);                      // the keypad's, without NumLock
    press('2', 3, 0, LEFT_CTRL_PRESSED | SHIFT_PRESSED);  // Ctrl-@
    press(0, 0, L'\u00e9');                     // one character, two UTF-8 bytes
    press(0, 0, 0xD83D);                        // a pair comes as two events
    press(0, 0, 0xDE00);
    events_.push_back(key(true, 'X', 45, L'x', 0, 3));  // held down: three keys
    events_.push_back(key(false, VK_MENU, 56, L'\u00fc'));  // made with Alt on the keypad
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    events_.push_back(focus);
    press(VK_BACK, 14, 8);
    press(VK_ESCAPE, 1, 0);                     // wine gives Esc without its character
    press('C', 46, 3, LEFT_CTRL_PRESSED);
    press(VK_RETURN, 28, 13);
    send();

    const int expected[] = {
        'a', 'B', TWO_PART_KEY + 72, TWO_PART_KEY + 115, TWO_PART_KEY + 84,
        TWO_PART_KEY + 133, TWO_PART_KEY + 160, TWO_PART_KEY + 71, TWO_PART_KEY + 3,
        0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 'x', 'x', 'x', 0xC3, 0xBC, 8, 27, 3, 13,
    };
    for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        EXPECT_EQ(key_of(input), expected[i]) << "key " << i;
    }
}

TEST_F(ConsoleKeys, KeysTypedAheadAreDiscardedWhenTheEntryEnds) {
    {
        platform::Console input;
        press('A', 30, L'a');
        press(VK_RETURN, 28, 13);
        press('L', 38, L'l');  // typed after Enter: meant for the next program, in clear
        press('S', 31, L's');
        send();
        EXPECT_EQ(key_of(input), 'a');
        EXPECT_EQ(key_of(input), 13);
    }
    DWORD left = 99;
    ASSERT_TRUE(::GetNumberOfConsoleInputEvents(input_, &left));
    EXPECT_EQ(left, 0u);
}

TEST_F(ConsoleKeys, CtrlCIsAKeyAndTheModeComesBack) {
    DWORD before = mode();
    ASSERT_TRUE(before & ENABLE_PROCESSED_INPUT) << "a new console processes Ctrl-C";
    {
        platform::Console input;
        ASSERT_TRUE(input.ready());
        EXPECT_FALSE(mode() & ENABLE_PROCESSED_INPUT);
        EXPECT_FALSE(mode() & ENABLE_ECHO_INPUT);
        // Sent as an event, as another program or a terminal may do: it
        // becomes the key and the process goes on.
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_EQ(key_of(input), 3);
    }
    EXPECT_EQ(mode(), before);
}

}  // namespace
