// An access list for the current user alone, nothing inherited: a new
// file's, as mode 0600 is on POSIX, and the process's own. Only platform/'s
// Windows side includes this header.
#pragma once

#include <windows.h>

namespace platform {

struct OwnerOnly {
    alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(DWORD) unsigned char
        list[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR descriptor;
};

// Lets the user have `access`; 0, or the system's reason when the list
// cannot be made (a file must then not be created).
DWORD make_owner_only(OwnerOnly& made, DWORD access);

}  // namespace platform
