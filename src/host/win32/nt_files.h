// The calls of ntdll that the output walk makes beyond the Windows API: a
// name opened relative to an open directory (NtCreateFile with the
// directory's handle as the root of the object attributes), a directory's
// own entry for one name (NtQueryDirectoryFile), the name of the object a
// handle is open on (NtQueryObject), and renames and deletions through a
// handle (NtSetInformationFile). mingw-w64's winternl.h declares
// most of them and their structures; what it leaves out is declared here,
// in the layout the system documents.
#pragma once

#include <windows.h>
#include <winternl.h>

extern "C" {

NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                    PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation, ULONG Length,
                                    FILE_INFORMATION_CLASS FileInformationClass, BOOLEAN ReturnSingleEntry,
                                    PUNICODE_STRING FileName, BOOLEAN RestartScan);

}  // extern "C"

// FileAttributeTagInformation: the attributes of the object a handle is
// open on, and its reparse tag.
struct NtAttributeTag {
    ULONG attributes;
    ULONG reparse_tag;
};

// Status codes the walk tells apart (ntstatus.h values).
constexpr NTSTATUS nt_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS nt_name_not_found = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS nt_path_not_found = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS nt_no_such_file = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS nt_not_a_directory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS nt_access_denied = static_cast<NTSTATUS>(0xC0000022);
