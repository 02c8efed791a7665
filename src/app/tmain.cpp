/*
 * The main window's constructor and small window operations. Each control is built with controls_
 * and its name; the constructor then gives each control its page, sets defaults and the database
 * driver, connects the countdown timer, and wires the handlers last. The User... calls forward to
 * controls_, which finds a control by name. Status, Repaint and Close reach the view only through
 * its optional callbacks.
 */
#include "app/tmain.h"

#include "app/detached_start.h"

namespace obnovnik {

namespace {

// A control's Page holds its page's name, so a view places the control by that name.
void OnPage(TControl& control, const TPage& page) {
    control.Page = page.Name();
}

} // namespace

TMain::TMain()
    : tsNastavitve(controls_, "tsNastavitve", "Nastavitve"), tsSQL(controls_, "tsSQL", "SQL"),
      tsInternet(controls_, "tsInternet", "Internet priklop"),
      tsProxy(controls_, "tsProxy", "Proxy"), tsNadgradnja(controls_, "tsNadgradnja", "Nadgradnja"),
      tsVarnostnekopije(controls_, "tsVarnostnekopije", "Varnostne kopije"),
      tsPodpora(controls_, "tsPodpora", "Podpora"),
      fPotDoPrograma(controls_, "fPotDoPrograma", "Programi:"),
      fsPotDoPrograma(controls_, "fsPotDoPrograma", "..."),
      fPotDoTempa(controls_, "fPotDoTempa", "Novosti:"),
      fsPotDoTempa(controls_, "fsPotDoTempa", "..."),
      lPotZaBackup(controls_, "lPotZaBackup", "Varnostne kopije:"),
      fPotZaBackup(controls_, "fPotZaBackup"), fsPotZaBackup(controls_, "fsPotZaBackup", "..."),
      cbVantor(controls_, "cbVantor"), lVantor(controls_, "lVantor", "Podatki Vantor:"),
      Vantor(controls_, "Vantor"), lPodjetja(controls_, "lPodjetja", "Podjetja:"),
      fPotDoPodjetij(controls_, "fPotDoPodjetij"),
      fsPotDoPodjetij(controls_, "fsPotDoPodjetij", "..."),
      fCopyTime(controls_, "fCopyTime", "Čas do kopiranja (s):"),
      eUserName(controls_, "eUserName", "Uporabnik:"), ePassword(controls_, "ePassword", "Geslo:"),
      bSQL(controls_, "bSQL", "Zapis avtorizacije"),
      fRASConnection(controls_, "fRASConnection", "Povezava",
                     {"Stalna povezava", "Klicna povezava (modem)"}),
      lRASService(controls_, "lRASService", "Klicna povezava:"),
      fRASService(controls_, "fRASService"), lRASPassword(controls_, "lRASPassword", "Geslo:"),
      fRASPassword(controls_, "fRASPassword"),
      fFTPStrezniki(controls_, "fFTPStrezniki", "FTP strežnik:"),
      fSMTP(controls_, "fSMTP", "SMTP strežnik:"),
      fMailFrom(controls_, "fMailFrom", "Naslov pošiljatelja:"),
      fMailTo(controls_, "fMailTo", "Naslov podpore:"),
      eProxyHttp(controls_, "eProxyHttp", "HTTP proxy:"),
      eProxyFtp(controls_, "eProxyFtp", "FTP proxy:"),
      bIskanjeProxyHttp(controls_, "bIskanjeProxyHttp", "Iskanje Proxy nastavitev"),
      cbShraniPrograme(controls_, "cbShraniPrograme", "Shrani/naloži programe"),
      cbShraniPodatke(controls_, "cbShraniPodatke", "Shrani/naloži podatkovno bazo"),
      cbDownloadFTP(controls_, "cbDownloadFTP", "Prenos novosti iz strežnika"),
      cbNadgradiVse(controls_, "cbNadgradiVse", "Nadgradnja ne glede na verzijo"),
      cbNadgradiPrograme(controls_, "cbNadgradiPrograme", "Nadgradnja programov"),
      cbNadgradiPodatke(controls_, "cbNadgradiPodatke", "Nadgradnja podatkovne baze"),
      cbNadgradiOlap(controls_, "cbNadgradiOlap", "Nadgradnja OLAP podatkovnih skladišč"),
      bDelaj(controls_, "bDelaj", "Nadgradi"),
      bBackup(controls_, "bBackup", "Shrani varnostno kopijo"),
      bRestore(controls_, "bRestore", "Naloži varnostno kopijo"),
      rgPodporaPosiljanje(controls_, "rgPodporaPosiljanje", "Način pošiljanja podatkov",
                          {"File Transfer Protokol (FTP)", "E-mail"}),
      bPosljiPodatke(controls_, "bPosljiPodatke", "Pošlji podake"), mLog(controls_, "mLog"),
      lStatus(controls_, "lStatus"), Caption("Avtomatsko nadgrajevanje"), HstmtParam(&Database) {
    // The FTP client's transfer buffer is set to 65536 bytes.
    agFTP.TrasferBufferSize = 65536;
    // Each list gives one page its controls; the page then holds them in the order listed.
    for (TControl* c : std::initializer_list<TControl*>{
             &fPotDoPrograma, &fsPotDoPrograma, &fPotDoTempa, &fsPotDoTempa, &lPotZaBackup,
             &fPotZaBackup, &fsPotZaBackup, &cbVantor, &lVantor, &Vantor, &lPodjetja,
             &fPotDoPodjetij, &fsPotDoPodjetij, &fCopyTime}) {
        OnPage(*c, tsNastavitve);
    }
    for (TControl* c : std::initializer_list<TControl*>{&eUserName, &ePassword, &bSQL}) {
        OnPage(*c, tsSQL);
    }
    for (TControl* c : std::initializer_list<TControl*>{
             &fRASConnection, &lRASService, &fRASService, &lRASPassword, &fRASPassword,
             &fFTPStrezniki, &fSMTP, &fMailFrom, &fMailTo}) {
        OnPage(*c, tsInternet);
    }
    // tsProxy itself sits on tsInternet, so the proxy page is nested inside the Internet page.
    tsProxy.Page = tsInternet.Name(); // a page of the Internet settings
    for (TControl* c :
         std::initializer_list<TControl*>{&eProxyHttp, &eProxyFtp, &bIskanjeProxyHttp}) {
        OnPage(*c, tsProxy);
    }
    for (TControl* c : std::initializer_list<TControl*>{
             &cbShraniPrograme, &cbShraniPodatke, &cbDownloadFTP, &cbNadgradiVse,
             &cbNadgradiPrograme, &cbNadgradiPodatke, &cbNadgradiOlap, &bDelaj}) {
        OnPage(*c, tsNadgradnja);
    }
    OnPage(bBackup, tsVarnostnekopije);
    OnPage(bRestore, tsVarnostnekopije);
    OnPage(rgPodporaPosiljanje, tsPodpora);
    OnPage(bPosljiPodatke, tsPodpora);

    cbVantor.Hint = "Uporaba 'Podatki Vantor' ali tabele podjetij";
    // Both password fields are masked. Both radio groups start at their first item: FTP for
    // support sending and a permanent connection rather than dial-up.
    ePassword.Password = true;
    fRASPassword.Password = true;
    Vantor.Sorted = true;
    rgPodporaPosiljanje.setItemIndex(0);
    fRASConnection.setItemIndex(0);

    Database.Driver = "SQL Server";
    Database.UserName = "sa";
    Database.Password = "tolmivar";
    // Before the database connection opens, DatabaseBeforeConnect runs with the connection object.
    Database.BeforeConnect = [this](THdbc& sender) { DatabaseBeforeConnect(sender); };
    // The interval is copied from TickInterval here, so a later change to TickInterval reaches the
    // timer only when the interval is set again.
    Timer.setInterval(static_cast<int>(TickInterval.count()));
    QObject::connect(&Timer, &QTimer::timeout, [this] { TimerTimer(); });
    // By default a program starts through StartDetached; a test can swap this for its own
    // function.
    StartProgram = [](const std::string& program, const std::vector<std::string>& arguments,
                      std::string& error) { return StartDetached(program, arguments, error); };
    // Runs after every component is set up, because the handlers and MhZip.Canceled capture this
    // and the members they use.
    WireHandlers();
}

TMain::~TMain() {
    // The timer stops before the tables close, so no tick runs during teardown.
    Timer.stop();
    tbPodjetje.Close();
    tbProgrami.Close();
}

// Each button, box and combo gets a lambda that calls its handler on this object.
void TMain::WireHandlers() {
    bSQL.OnUserAction = [this] { bSQLClick(); };
    cbVantor.OnUserAction = [this] { cbVantorClick(); };
    fsPotDoPodjetij.OnUserAction = [this] { fsPotDoPodjetijClick(); };
    Vantor.OnUserAction = [this] { VantorChange(); };
    fRASConnection.OnUserAction = [this] { fRASConnectionClick(); };
    fsPotDoTempa.OnUserAction = [this] { fsPotDoTempaClick(); };
    fsPotZaBackup.OnUserAction = [this] { fsPotZaBackupClick(); };
    fsPotDoPrograma.OnUserAction = [this] { fsPotDoProgramaClick(); };
    bDelaj.OnUserAction = [this] { bDelajClick(); };
    bBackup.OnUserAction = [this] { bBackupClick(); };
    bRestore.OnUserAction = [this] { bRestoreClick(); };
    bPosljiPodatke.OnUserAction = [this] { bPosljiPodatkeClick(); };
    bIskanjeProxyHttp.OnUserAction = [this] { bIskanjeProxyHttpClick(); };
    WireProgressHandlers();
    // The archive component asks Stopping through this callback, so a stop request that is pending
    // outside a rollback cancels its work.
    MhZip.Canceled = [this] { return Stopping(); };
}

// False when controls_ has no control by that name or the control takes no such action.
bool TMain::UserEdited(std::string_view name, const std::string& text) {
    return controls_.UserEdited(name, text);
}

bool TMain::UserClicked(std::string_view name) {
    return controls_.UserClicked(name);
}

bool TMain::UserSelected(std::string_view name, int index) {
    return controls_.UserSelected(name, index);
}

void TMain::Status(const std::string& text) {
    // The caption is painted at once rather than waiting for the event loop.
    lStatus.setCaption(text);
    Repaint();
}

void TMain::Repaint() {
    // The throttle learns that a paint just happened, so ProgressStatus measures its rate limit
    // from this paint.
    statusThrottle_.Painted(std::chrono::steady_clock::now());
    if (OnRepaint) {
        OnRepaint();
    }
}

void TMain::Close() {
    // The flag is set first, so CloseRequested reports true even when no view is attached.
    closeRequested_ = true;
    if (OnCloseRequest) {
        OnCloseRequest();
    }
}

// Only the code is recorded and the countdown stopped; the window itself is not closed here.
void TMain::Terminate(int code) {
    terminated_ = true;
    terminationCode_ = code;
    Timer.stop();
}

} // namespace obnovnik
