/*
 * Runs one archive action. setAction copies the control's properties into a ZipJob, wraps the
 * OnProgress and OnPrompt events as callbacks, clears the previous outcome and dispatches to Pack,
 * Unpack or Test. Failures arrive as EZip and become Status and ErrorText.
 */
#include "zip/mhzip.h"

#include "zip/zip_error.h"
#include "zip/zip_job.h"
#include "zip/zip_pack.h"
#include "zip/zip_patterns.h"
#include "zip/zip_unpack.h"

#include <new>

namespace obnovnik {

void TMhZip::setAction(int value) {
    // Stored first, so Action() reports the value even when it turns out to be unknown.
    action_ = value;
    ZipJob job;
    job.zipFile = ZipFile;
    job.fileSpec = SplitPatternList(FileSpec);
    job.excludeSpec = SplitPatternList(ExcludeSpec);
    job.recurse = Recurse;
    job.storePaths = StorePaths != 0;
    job.createDirs = CreateDirs;
    job.overwrite = Overwrite;
    job.destPath = DestPath;
    job.untrusted = Untrusted;
    // The event takes its arguments by reference, so each call gets fresh copies, and a handler
    // cannot change ZipFile or the job's values.
    job.progress = [this, value](const std::string& fileName, int method, int percent) {
        if (!OnProgress) {
            return;
        }
        int operation = value, msgType = 0, percentArg = percent, methodArg = method;
        std::string zipFile = ZipFile, name = fileName;
        OnProgress(*this, operation, msgType, percentArg, methodArg, zipFile, name);
    };
    // With no OnPrompt handler, or with any reply but 1, the existing file is kept.
    job.confirmOverwrite = [this, value](const std::string& fileName) {
        if (!OnPrompt) {
            return false;
        }
        int operation = value, msgType = kZipPromptOverwrite, diskNum = 0, reply = 0;
        std::string zipFile = ZipFile, name = fileName;
        OnPrompt(*this, operation, msgType, diskNum, zipFile, name, reply);
        return reply == 1;
    };
    job.canceled = Canceled;

    Status = kZipOk;
    ErrorText.clear();
    try {
        switch (value) {
        case kZipActionPack:
            Pack(job);
            break;
        case kZipActionNone:
            break;
        case kZipActionUnpack:
            Unpack(job);
            break;
        case kZipActionTest:
            Test(job);
            break;
        default:
            throw EZip(kZipBadArguments, "unknown action " + std::to_string(value));
        }
    } catch (const EZip& e) {
        Status = e.Status();
        ErrorText = e.what();
    } catch (const std::bad_alloc&) {
        Status = kZipSevere;
        ErrorText = "out of memory";
    }
}

} // namespace obnovnik
