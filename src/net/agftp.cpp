/*
 * Implements TagFTP's control-connection dialogue. Login, directory change, transfer type and quit
 * each send a line and check its numeric reply; Expect turns a wrong reply into EServerError. With
 * UseProxy, Login aims Server at the proxy for the connection and then restores the real server,
 * whether the login worked or threw.
 */
#include "net/agftp.h"

namespace obnovnik {

TagFTP::TagFTP() : dirList_(std::make_unique<TagFTPDirList>()) {
    DefaultPort = 21;
    ServiceName = "ftp";
}

TagFTP::~TagFTP() {
    CloseData();
    CloseListener();
}

void TagFTP::setProxy(const std::string& proxy) {
    // An address without a colon has no port and is refused; an empty one clears the proxy.
    if (!proxy.empty() && proxy.find(':') == std::string::npos) {
        RaiseSocketError(kErrProxyPortRequired);
    }
    proxy_ = proxy;
}

void TagFTP::ResetState() {
    TagSocket::ResetState();
    DataClosed = false;
}

void TagFTP::Open() {
    CheckServer();
    ResetState();
    TagSocket::Open();
}

void TagFTP::Login() {
    if (Connected()) {
        return;
    }
    if (!UseProxy) {
        Open();
        LoginSequence();
        return;
    }
    RealServer = Server;
    Server = proxy_;
    try {
        Open();
        LoginSequence();
    } catch (...) {
        Server = RealServer;
        throw;
    }
    Server = RealServer;
}

void TagFTP::LoginSequence() {
    ConnectSocket();
    Expect(ReadReply() == 220);
    int code = 0;
    if (!UseProxy) {
        code = Command("USER " + UserName);
    } else if (ProxyType == TFTPProxyType::fpUserNoLogon) {
        code = Command("USER " + UserName + "@" + RealServer);
    } else {
        Expect(Command("OPEN " + RealServer) == 220);
        code = Command("USER " + UserName);
    }
    Expect(code == 230 || code == 331 || code == 332);
    // Also after 230: some servers want the password all the same.
    code = Command("PASS " + Password);
    Expect(code == 230 || code == 202);
}

int TagFTP::Command(const std::string& line) {
    SendLine(line);
    return ReadReply();
}

void TagFTP::Expect(bool expected) const {
    if (!expected) {
        throw EServerError(LastReply());
    }
}

void TagFTP::Quit() {
    Expect(Command("QUIT") / 100 == 2);
}

void TagFTP::Logout() {
    // Does nothing when not connected; a refused QUIT throws before Close.
    if (Connected()) {
        Quit();
        Close();
    }
}

void TagFTP::ChangeDir(const std::string& directory) {
    Expect(Command("CWD " + directory) / 100 == 2);
}

void TagFTP::SendType() {
    Expect(Command(TransferType == TTransferType::ftASCII ? "TYPE A" : "TYPE I") / 100 == 2);
}

} // namespace obnovnik
