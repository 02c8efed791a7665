#pragma once

#include "app/backup_space.h"
#include "app/controls.h"
#include "app/private_folder.h"
#include "app/repaint_throttle.h"
#include "app/run_report.h"
#include "app/tiskanjeproxyf.h"
#include "db/localtable.h"
#include "db/odbcdbc.h"
#include "db/odbcdirectory.h"
#include "db/odbcstmt.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"
#include "net/agftp.h"
#include "net/aghttp.h"
#include "net/agras.h"
#include "zip/mhzip.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace obnovnik {

class FolderIndex;

// What a view's file-open dialog is asked to show.
struct TFileDialogRequest {
    std::string Title;
    std::string Filter; // "Podjetje.db|Podjetje.db|Vse (*.*)|*.*"
    std::string InitialDir;
    // A folder is chosen, not a file; the answer is the folder itself.
    bool Folder = false;
};

// "Obnovnik " + host + " " + switch + ": uspešno" or ": neuspešno".
std::string ReportMailSubject(const std::string& host, const std::string& commandSwitch,
                              bool succeeded);

// The main window's logic without widgets: its controls as plain state, its components, and its
// steps. A view binds to the controls by name (Controls()) and passes the user's actions through
// the User... calls; the tests and the headless run drive it the same way.
class TMain {
public:
    static constexpr uint16_t kPasswordKey = 27318;

    TMain();
    virtual ~TMain();
    TMain(const TMain&) = delete;
    TMain& operator=(const TMain&) = delete;

    // ---- controls ----------------------------------------------------------------------------
    TControls& Controls() { return controls_; }

private:
    TControls controls_; // first: every control below registers with it

public:
    // Pages of the settings page set.
    TPage tsNastavitve;
    TPage tsSQL;
    TPage tsInternet;
    TPage tsProxy;
    // Pages of the actions page set.
    TPage tsNadgradnja;
    TPage tsVarnostnekopije;
    TPage tsPodpora;

    // Settings page.
    TEdit fPotDoPrograma;
    TButton fsPotDoPrograma;
    TEdit fPotDoTempa;
    TButton fsPotDoTempa;
    TLabel lPotZaBackup;
    TEdit fPotZaBackup;
    TButton fsPotZaBackup;
    TCheckBox cbVantor;
    TLabel lVantor;
    TComboBox Vantor;
    TLabel lPodjetja;
    TEdit fPotDoPodjetij;
    TButton fsPotDoPodjetij;
    TEdit fCopyTime;

    // SQL page.
    TEdit eUserName;
    TEdit ePassword;
    TButton bSQL;

    // Internet page.
    TRadioGroup fRASConnection;
    TLabel lRASService;
    TEdit fRASService;
    TLabel lRASPassword;
    TEdit fRASPassword;
    TComboBox fFTPStrezniki;
    TEdit fSMTP;
    TEdit fMailFrom;
    TEdit fMailTo;

    // Proxy page.
    TEdit eProxyHttp;
    TEdit eProxyFtp;
    TButton bIskanjeProxyHttp;

    // Upgrade page.
    TCheckBox cbShraniPrograme;
    TCheckBox cbShraniPodatke;
    TCheckBox cbDownloadFTP;
    TCheckBox cbNadgradiVse;
    TCheckBox cbNadgradiPrograme;
    TCheckBox cbNadgradiPodatke;
    TCheckBox cbNadgradiOlap;
    TButton bDelaj;

    // Backup page.
    TButton bBackup;
    TButton bRestore;

    // Support page.
    TRadioGroup rgPodporaPosiljanje;
    TButton bPosljiPodatke;

    // The log pane and the status line.
    TMemo mLog;
    TLabel lStatus;

    // The user's own actions, by control name: each sets the control's value as the user did
    // and runs its handler. False when there is no such control or it takes no such action.
    bool UserEdited(std::string_view name, const std::string& text);
    bool UserClicked(std::string_view name);
    bool UserSelected(std::string_view name, int index);

    // The proxy search dialog, created with the window and reused.
    TIskanjeProxyF IskanjeProxyF{*this};

    // ---- window state ------------------------------------------------------------------------
    std::string Caption;
    std::string CommandSwitch;
    bool VersionCheck = true;
    bool FirstActivation = true;
    bool CountdownActive = false;
    int TickCount = 0;
    std::string DateStamp;
    std::string OwnBuild;
    bool AdminMode = false;
    bool OlapAvailable = false;
    std::string InstallationId;
    std::string RegisteredUser;
    std::string DatabaseBuild;
    // The upgrade run's backup holds the programs and update files, or the database.
    bool ProgramsSaved = false;
    bool DataSaved = false;
    // The upgrade run's program copy has run: the program folder may have changed.
    bool ProgramsTouched = false;
    // The database tool changed the databases in this run: a later failure restores them.
    bool DatabaseTouched = false;
    // The OLAP tool changed the warehouses.
    bool OlapChanged = false;
    // Site settings that are read only: the backup's free-space check, and how many days of
    // backup sets are kept (0: all).
    bool BackupSpaceCheck = true;
    int BackupKeepDays = 0;
    // The address a headless run's log goes to, and when: "always", "on-error" or empty (never).
    std::string ReportTo;
    std::string ReportPolicy;
    // The build the update brings, from its Build.TXT; "0" until it is read.
    std::string NewBuild = "0";

    // The running program's full path, written as "ObnovnikPath" and read for OwnBuild.
    std::string ProgramPath;

    // The maker's endpoints: the update server's host (optionally ":port") and the web root that
    // the proxy search fetches.
    std::string UpdateServer;
    std::string WebServer;
    // The FTP host last taken from the server combo, by the download, the support upload or the
    // proxy search.
    std::string FtpHost;

    // ---- components --------------------------------------------------------------------------
    THdbc Database;
    THstmt HstmtParam;
    TODBCDirectory ODBCDirectory;
    TMhZip MhZip;
    TagRas agRas;
    TagFTP agFTP;
    TagHTTP agHTTP;
    TmsSMTP msSMTP;
    TmsMessage msMessage;
    TLocalTable tbPodjetje;
    TLocalTable tbProgrami;
    QTimer Timer;
    // The countdown's tick; tests shorten it.
    std::chrono::milliseconds TickInterval{1000};

    // ---- the view's part ---------------------------------------------------------------------
    // The file-open dialog: the chosen file's full path, or nothing on cancel. Without a view
    // every dialog is cancelled.
    std::function<std::optional<std::string>(const TFileDialogRequest&)> OnOpenFileDialog;
    // The window is to close (Close()); the view closes it and calls FormClose.
    std::function<void()> OnCloseRequest;
    // A control was changed and must show at once (the status line during a step).
    std::function<void()> OnRepaint;
    // Shows the proxy search dialog without making it modal.
    std::function<void()> OnShowProxySearch;

    // Set for a headless run: passed on to the delayed-copy tool and the program it restarts.
    bool Headless = false;
    bool AnswerYes = false;
    // "/A" only looks: what the run would do is logged, and nothing is changed.
    bool DryRun = false;

    // ---- life of the window ------------------------------------------------------------------
    // The create event: the whole start-up sequence. `arguments` are the command line without
    // the program name and without the options that begin with "--".
    void FormCreate(const std::vector<std::string>& arguments);
    void FormActivate();
    // The close event: the log file, then the settings.
    void FormClose();
    // Asks the view to close the window.
    void Close();
    bool CloseRequested() const { return closeRequested_; }
    // A step started by a button is running: the window refuses to close meanwhile.
    bool Busy() const { return busy_ > 0; }

    // The application ended during start-up without closing the window: the settings store
    // could not be prepared (exit code 1) or a newer copy takes over (exit code 3).
    bool Terminated() const { return terminated_; }
    int TerminationCode() const { return terminationCode_; }

    // What the switch's action returned; empty until it has (and without a switch).
    std::optional<bool> SwitchOutcome;

    // ---- steps and handlers --------------------------------------------------------------------
    static void ParseCommandLine(const std::vector<std::string>& arguments,
                                 std::string& commandSwitch, bool& versionCheck);
    void ReadSettings();
    void ApplyMode();
    void ApplyRasConnection();
    void FillDataSources();
    void ChooseCompanySource();
    bool LoadInstallationParameters();
    // The update's Build.TXT matches its check value (the new build number takes part); an
    // error box when it does not.
    bool ChkBuildEncode(const std::string& create, const std::string& version,
                        const std::string& chkNumber);
    void DatabaseBeforeConnect(THdbc& sender);
    void CheckSelfReplacement();
    // The parameter text for the delayed-copy tool.
    std::string DelayedCopyParameters(const std::string& sourceExe,
                                      const std::string& destinationExe) const;
    void TimerTimer();
    bool SaveLogFile();
    void SaveSettings();

    void bSQLClick();
    void cbVantorClick();
    void fsPotDoPodjetijClick();
    void VantorChange();
    void fRASConnectionClick();
    void fsPotDoTempaClick();
    void fsPotZaBackupClick();
    void fsPotDoProgramaClick();
    void bDelajClick();
    void bBackupClick();
    void bRestoreClick();
    void bPosljiPodatkeClick();
    void bIskanjeProxyHttpClick();
    // The mail client's progress in the status line.
    void msSMTPProgress(TagSocket& Sender, int Perc, int Transferred);

    // An outermost action (a button, a switch, the countdown's copy): its button is disabled
    // meanwhile, and the site's lock is held while it runs. False, with the refusal logged, when
    // another process of the program is working on the site.
    bool RunAction(TButton* button, const std::function<void()>& action);
    // An action on the window's own network clients only (the proxy search): its button is
    // disabled and the window busy meanwhile, as for any action, but the site is not locked.
    void RunBusy(TButton* button, const std::function<void()>& action);

    // The frame every step runs in: logs the start line, runs the body, logs a failure that
    // escapes it in the step's form ("Napaka: '...'", or "Napaka: ('...')"), then the end line,
    // which may depend on the outcome. The body's result; false after a failure.
    enum class TFailureForm { Quoted, Parenthesized };
    bool RunStep(const std::string& start, const std::function<bool()>& body,
                 const std::function<std::string(bool)>& end,
                 TFailureForm form = TFailureForm::Quoted);
    bool RunStep(const std::string& start, const std::function<bool()>& body,
                 const std::string& end, TFailureForm form = TFailureForm::Quoted);

    // One database, "ATR" from the company table's current row or "DSN" from the data source
    // combo; each logs its own outcome and lets no exception out.
    bool BackupDatabase(const std::string& mode, const std::string& prefix);
    // The most a backup under the prefix needs at once in the backup folder, for what the two
    // "Shrani/naloži" boxes select.
    TBackupEstimate EstimateBackup(const std::string& prefix);
    bool RestoreDatabase(const std::string& mode);

    // The upgrade run's look ahead: reads the settings, the folders and the database, asks the
    // update server, and logs what the run would do. True when nothing would stop the run.
    bool DoDryRun();

    // The steps; a test replaces one to see how the others take its outcome.
    virtual bool DoUpgrade();
    virtual bool DoBackup(const std::string& prefix);
    virtual bool DoRestore();
    virtual bool DoCopyExe();
    virtual bool DoDownload();
    virtual bool DoBazovnik();
    virtual bool DoNadgradiOlap();
    virtual bool DoSendMail();
    virtual bool DoSendFTP();

    // Starts a program detached; false with a reason when it cannot be started. Tests replace it.
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error)>
        StartProgram;

    // ---- stopping on request ----------------------------------------------------------------
    // A stop was requested (SIGTERM, SIGINT): cancels the wait in progress. Work that cannot be
    // cancelled (a database backup on the server, a tool, a file copy) is finished; then the run
    // starts no further step, file or archive member, and an upgrade run rolls back.
    void StopRequest(int signal);
    // The signal that requested the stop; 0 without one.
    int StopSignal() const { return stopSignal_; }
    // A stop is pending and the work in hand is not the rollback.
    bool Stopping() const;
    // Raises the stop's failure when Stopping().
    void CheckStop() const;
    // The upgrade run is putting back what it changed: a stop request does not end that.
    bool RollingBack = false;

    // Mails the run's log to ReportTo when ReportPolicy asks for it; a failure is logged only.
    void SendReportMail(bool succeeded);

    // The steps run so far, for the run report.
    std::vector<TStepRecord> StepRecords;

    void Log(const std::string& line) { mLog.Add(line); }
    void Status(const std::string& text);
    void Repaint();
    // A component's progress: shown at every event, painted at a bounded rate during a burst.
    void ProgressStatus(const std::string& text);
    // Paints a progress text that a burst left unpainted (at the end of a transfer or action).
    void FlushStatus();

private:
    // The workstation's path of a name in the backup folder.
    std::string BackupFile(const std::string& name) const;
    // The archive control's actions; a failure raises its Status followed by `failure`.
    void PackArchive(const std::string& zipFile, const std::string& fileSpec,
                     const std::string& excludeSpec, const std::string& failure);
    void TestArchive(const std::string& zipFile, const std::string& fileSpec,
                     const std::string& failure);
    void UnpackArchive(const std::string& zipFile, const std::string& fileSpec,
                       const std::string& excludeSpec, const std::string& destination,
                       const std::string& failure);
    void RestorePrograms(const std::string& zipFile);
    // Points the connection at the database of a mode ("ATR": the company table's current row,
    // "DSN": the data source combo); the name the log gives it.
    std::string SelectDatabase(const std::string& mode);
    // Connects to the master database of a server, by the server's name.
    void ConnectMaster(const std::string& server);
    // The connection type is dial-up: the line is dialled before the maker's servers are reached.
    bool DialUpConnection() const { return fRASConnection.ItemIndex() == 1; }
    // Dials the line for the update query when the connection is dial-up and no line is up.
    void DialForUpdates(bool dialUp);
    // Asks the update server which updates are due: the list's bytes as they came, or nothing
    // when the installation's parameters have no row. Reads the database, writes nothing.
    std::optional<std::string> QueryUpdateList(bool dialUp);
    // The build an update list entry is compared with: the program file's in the update folder,
    // or for the database tool the database's build once the tool is there.
    std::string InstalledEntryBuild(FolderIndex& names, const std::string& name,
                                    const std::string& fileName);
    // Every database step ends disconnected, whatever happened.
    void DisconnectQuietly() noexcept;
    // The bytes a database's data takes (0 when the server does not say); ends disconnected.
    uint64_t DatabaseUsedBytes(const std::string& mode);
    // The backup folder's free space as this workstation reaches it; nothing when unknown.
    std::optional<uint64_t> BackupFolderFreeBytes() const;
    // Refuses a backup that cannot fit in the backup folder, before anything is written.
    void CheckBackupSpace(const std::string& prefix);
    // Deletes the backup sets older than BackupKeepDays, never the newest, each logged.
    void DeleteOldBackupSets();

    // The support's data file in the backup folder, and the name it is uploaded as.
    std::string SupportDataFile() const;
    std::string SupportUploadName() const;
    // Dials the line when none is up and the connection type is dial-up; hangs up a line this
    // program dialled. Each failure raises the sending's message.
    void DialBeforeSending();
    void HangUpAfterSending();

    void WireHandlers();
    // Under the site's lock: what a killed action of the program left half-done.
    void RemoveLeftoversOfKilledRuns();
    void WireProgressHandlers();
    void Terminate(int code);
    void DispatchSwitch();
    void FolderButton(TEdit& field);
    bool OpenCompanyTable(const std::string& path);
    // Changing cbVantor runs its click handler, as the Windows check box does.
    void SetVantorChecked(bool checked);
    // Creates the program table at the first program upgrade, empties it at every later one.
    void PrepareProgramTable();

    bool closeRequested_ = false;
    int busy_ = 0;
    int stopSignal_ = 0;
    // The site's lock while the outermost action holds it; the database tools hold it too.
    int siteLockFd_ = -1;
    bool terminated_ = false;
    int terminationCode_ = 0;
    // The program table's folder, made at the first program upgrade and removed with the
    // window (after the destructor has closed the table).
    std::unique_ptr<TPrivateFolder> programTableFolder_;
    TRepaintThrottle statusThrottle_{std::chrono::milliseconds(50)};
    std::chrono::steady_clock::time_point transferStart_ = std::chrono::steady_clock::now();
};

} // namespace obnovnik
