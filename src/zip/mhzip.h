#pragma once

#include <functional>
#include <string>

namespace obnovnik {

// Values of Action.
inline constexpr int kZipActionPack = 2;
inline constexpr int kZipActionNone = 4;
inline constexpr int kZipActionUnpack = 6;
inline constexpr int kZipActionTest = 7;

// Values of Status; callers print the number, so the numbers never change.
inline constexpr int kZipOk = 0;
inline constexpr int kZipDamaged = 2;       // not a zip archive, truncated, bad CRC, bad data
inline constexpr int kZipSevere = 3;        // out of memory, no thread, a library failure
inline constexpr int kZipNotFound = 9;      // the archive to test or unpack does not exist
inline constexpr int kZipBadArguments = 10; // unknown Action, empty ZipFile or FileSpec
inline constexpr int kZipNoMatch = 11;      // a name without wildcards matched nothing
inline constexpr int kZipUnsafeMember = 12; // absolute name, "..", or a symbolic link
inline constexpr int kZipTooLarge = 13;     // untrusted member expands over 1000 times
inline constexpr int kZipCannotRead = 14;   // a file to pack cannot be opened or read
inline constexpr int kZipCannotWrite = 15;  // the archive or an unpacked file cannot be written
inline constexpr int kZipDiskFull = 50;     // not enough free space for the unpacked files
inline constexpr int kZipCanceled = 80; // Canceled said so before a member was unpacked or tested
inline constexpr int kZipUnsupported = 81; // compression method or encryption unsupported

// Values of Overwrite when unpacking over an existing file.
inline constexpr int kZipOverwriteNever = 0;
inline constexpr int kZipOverwriteAlways = 1;
inline constexpr int kZipOverwritePrompt = 2; // asks OnPrompt; Reply 1 replaces

// MsgType of OnPrompt.
inline constexpr int kZipPromptOverwrite = 1;

// The archive control: set the properties, then setAction(); the operation runs to its end
// inside that call and leaves its outcome in Status. It never throws for archive trouble.
class TMhZip {
public:
    using ProgressEvent =
        std::function<void(TMhZip& Sender, int& Operation, int& MsgType, int& Percent, int& Method,
                           std::string& ZipFile, std::string& FileName)>;
    using PromptEvent =
        std::function<void(TMhZip& Sender, int& Operation, int& MsgType, int& DiskNum,
                           std::string& ZipFile, std::string& FileName, int& Reply)>;

    bool CreateDirs = false;
    bool Recurse = false;
    std::string ZipFile;
    // One pattern, or several each in double quotes, separated by a blank.
    std::string FileSpec;
    std::string ExcludeSpec;
    int Status = kZipOk;
    // Every value packs with deflate at level 6; the one value the program sets, 4, means
    // default compression.
    int CompMethod = 0;
    int Overwrite = kZipOverwriteNever;
    // 0 stores bare names; any other value stores paths below the pattern's folder.
    int StorePaths = 0;
    std::string DestPath;
    // Archives from outside: members may not expand more than 1000 times.
    bool Untrusted = false;
    // Why the last action failed, in the control's own words; empty after success.
    std::string ErrorText;

    ProgressEvent OnProgress;
    PromptEvent OnPrompt;
    // Asked before each member is unpacked or tested: true ends the action there. A member is
    // never left half-written; a pack runs to its end, as its archive is written in one go.
    std::function<bool()> Canceled;

    int Action() const { return action_; }
    void setAction(int value);

private:
    int action_ = 0;
};

} // namespace obnovnik
