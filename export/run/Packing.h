#pragma once
// Packing files into the databases: PackWAVFile appends a file (a voice name, a
// greeting, a message's audio, the zipped run log) to a long-binary field in pieces of
// 5,000 bytes; bZipFile makes a one-file zip archive, encrypted with the secure-message
// password on request; PackLogFile zips the closed run log into the VersionInfo row.

#include <string>

namespace db::dao {
class Recordset;
}

// Appends the bytes of the file at strPath to the field of the record set's pending row
// (the caller has started AddNew or Edit and saves the row). Files under 100 bytes are
// refused with a "(warning)" line; every failure is logged, never raised, and leaves the
// pieces appended before it. True only when the whole file was appended.
bool PackWAVFile(const std::string& strPath, db::dao::Recordset* rsDBHandle, const std::string& strFieldName);

// As PackWAVFile, for a file the caller has opened (and checked) already: the bytes come
// from that open file, whatever its path leads to by now, and are read from it when the
// row is stored (the field keeps a descriptor of its own, so the caller may close it at
// once); a file that shrinks before then fails the row's Update with 3043.
bool PackOpenWAVFile(int fd, db::dao::Recordset* rsDBHandle, const std::string& strFieldName);

// Writes an archive at strZipFile holding the one file strSource; with bEncrypt it is
// AES-encrypted with strSecureMessagePassword, which must have 8 characters or more
// while the main window's secure-messages box is ticked. True only when the archive
// was written and closed.
bool bZipFile(const std::string& strSource, const std::string& strZipFile, bool bEncrypt);

// Zips the run log (strLogFilePath) into LogFileZIP of the one VersionInfo row of
// dbBackup, then deletes the zip; the log file stays. Its boxes are not shown in a
// silent run (their text goes to standard error). True only when the zipped log is
// stored: without it the backup is not complete.
bool PackLogFile();
