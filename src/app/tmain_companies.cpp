/*
 * Decides where company data comes from: either a company table file opened read-only, or a data
 * source picked from the ODBC data sources whose driver is SQL Server, chosen by the cbVantor
 * checkbox. ChooseCompanySource takes the table when fPotDoPodjetij names a regular file that
 * opens, and otherwise turns to the data source. SetVantorChecked runs cbVantorClick only when the
 * checkbox actually changes. cbVantorClick enables one side's controls, disables the other's, and
 * opens or closes tbPodjetje. A table that cannot be opened leads back to the data-source side
 * with a warning.
 */
#include "app/paths.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

#include <QString>

#include <sys/stat.h>

namespace obnovnik {

namespace {

// stat follows links; only a regular file counts, so a missing path or a directory gives false.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Upper(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toUpper()
        .toStdString();
}

} // namespace

void TMain::FillDataSources() {
    Vantor.ClearItems();
    ODBCDirectory.Refresh();
    try {
        std::vector<std::string> names;
        for (const std::string& name : ODBCDirectory.DataSources()) {
            // Driver names are compared upper-cased, so any letter case of the driver name
            // matches.
            if (Upper(ODBCDirectory.DriverOf(name)) == "SQL SERVER") {
                names.push_back(name);
            }
        }
        // The items were cleared at the start, so a failure during the loop leaves the list empty.
        Vantor.setItems(std::move(names));
    } catch (const std::exception& e) {
        // Without the driver manager the list stays empty; the stored name is still used.
        ShowError(e.what());
    }
}

// DatabaseName is cleared so that TableName, a full path, locates the table alone. Exceptions from
// Open propagate; the result only says whether the table ended up active.
bool TMain::OpenCompanyTable(const std::string& path) {
    tbPodjetje.Close();
    tbPodjetje.DatabaseName.clear();
    tbPodjetje.TableName = path;
    tbPodjetje.ReadOnly = true;
    tbPodjetje.Open();
    return tbPodjetje.Active();
}

void TMain::ChooseCompanySource() {
    const std::string path = fPotDoPodjetij.Text();
    if (IsFile(path)) {
        try {
            // A failure is swallowed here; the Active test below then finds the table closed and
            // selects the data-source side.
            OpenCompanyTable(path);
        } catch (const std::exception&) {
        }
    }
    if (tbPodjetje.Active()) {
        lVantor.setEnabled(false);
        Vantor.setEnabled(false);
        lPodjetja.setEnabled(true);
        fPotDoPodjetij.setEnabled(true);
        SetVantorChecked(false);
    } else {
        SetVantorChecked(true);
    }
}

// Comparing with the current state first means the click handler runs once per real change.
void TMain::SetVantorChecked(bool checked) {
    if (cbVantor.Checked() != checked) {
        cbVantor.setChecked(checked);
        cbVantorClick();
    }
}

void TMain::cbVantorClick() {
    if (cbVantor.Checked()) {
        lVantor.setEnabled(true);
        Vantor.setEnabled(true);
        lPodjetja.setEnabled(false);
        fPotDoPodjetij.setEnabled(false);
        tbPodjetje.Close();
        return;
    }
    const std::string path = fPotDoPodjetij.Text();
    try {
        OpenCompanyTable(path);
        lPodjetja.setEnabled(true);
        fPotDoPodjetij.setEnabled(true);
        lVantor.setEnabled(false);
        Vantor.setEnabled(false);
    } catch (const std::exception& e) {
        // Re-checking runs cbVantorClick again, which closes the table and re-enables the
        // data-source controls.
        SetVantorChecked(true);
        ShowWarning("Tabela podjetij '" + JoinPath(path, "Podjetje.db") +
                    "' ne obstaja ali pa nima prave oblike!\r\n(" + e.what() + ")");
    }
}

void TMain::fsPotDoPodjetijClick() {
    if (!OnOpenFileDialog) {
        return;
    }
    const auto chosen =
        OnOpenFileDialog({"Tabela podjetij", "Podjetje.db|Podjetje.db|Vse (*.*)|*.*",
                          FolderOfFile(fPotDoPodjetij.Text())});
    if (!chosen) {
        return;
    }
    fPotDoPodjetij.setText(*chosen);
    tbPodjetje.Close();
    try {
        OpenCompanyTable(*chosen);
        // If the checkbox was checked, unchecking it runs cbVantorClick, which reopens the table
        // from the path just stored in fPotDoPodjetij.
        SetVantorChecked(false);
    } catch (const std::exception& e) {
        SetVantorChecked(true);
        ShowWarning("Tabela podjetij '" + *chosen + "' ne obstaja ali pa nima prave oblike!\r\n(" +
                    e.what() + ")");
    }
}

// Each change of data source rereads the installation parameters from the newly named source.
void TMain::VantorChange() {
    LoadInstallationParameters();
}

} // namespace obnovnik
