#pragma once

#include "net/agsocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik {

enum class TFTPProxyType { fpUserNoLogon, fpProxyOpen };
enum class TTransferType { ftBinary, ftASCII };
enum class TServerType { stAuto, stUnix, stDos, stHP3000, stAS400 };

// Carrier of the server type; the client lists no directories.
class TagFTPDirList {
public:
    TServerType ServerType = TServerType::stAuto;
};

// An FTP client: login (direct or through a proxy), CWD, downloads and uploads over active
// data connections (PORT), logout. Every reply that is not the expected one raises
// EServerError with the reply line.
class TagFTP : public TagSocket {
public:
    TagFTP();
    ~TagFTP() override;

    std::string UserName;
    std::string Password;
    bool UseProxy = false;
    TFTPProxyType ProxyType = TFTPProxyType::fpUserNoLogon;
    TTransferType TransferType = TTransferType::ftBinary;
    // Bytes per receive or send call on the data connection.
    uint32_t TrasferBufferSize = 2048;

    // "host:port"; a value without a port is refused with "Proxy port is required".
    const std::string& Proxy() const { return proxy_; }
    void setProxy(const std::string& proxy);
    TServerType ServerType() const { return dirList_->ServerType; }
    void setServerType(TServerType type) { dirList_->ServerType = type; }

    TNotifyEvent OnTransferStart;
    TmsProgressEvent OnTransferProgress;
    TNotifyEvent OnTransferEnd;

    // The target server while Server holds the proxy during Login.
    std::string RealServer;
    bool DataClosed = false;

    void ResetState() override;
    void Open() override;

    // Connects and logs in; does nothing when already connected.
    void Login();
    void ChangeDir(const std::string& directory);
    void Download(const std::string& remoteName, const std::string& localPath);
    void Upload(const std::string& localPath, const std::string& remoteName);
    void Quit();
    // QUIT and close; a refused QUIT leaves the connection open.
    void Logout();

private:
    class DataConnection;

    void LoginSequence();
    int Command(const std::string& line);
    // Raises EServerError with the last reply unless `expected` holds.
    void Expect(bool expected) const;
    void SendType();
    void OpenDataListener();
    void SendPort();
    void AcceptData();
    void ReceiveFile(int file, const std::string& localPath, int64_t expected);
    void SendFile(int file, const std::string& localPath, int64_t expected);
    void SendChunks(int file, const std::string& localPath, int64_t expected,
                    std::vector<char>& buffer);
    void Transfer(const std::string& command, const std::function<void()>& move);
    // `reset`: with a TCP reset, so the server takes the transfer for aborted.
    void CloseData(bool reset = false);
    void CloseListener();
    void Progress(int64_t total, int64_t expected);

    std::string proxy_;
    std::unique_ptr<TagFTPDirList> dirList_;
    int listener_ = -1;
    int data_ = -1;
    SocketWatch listenWatch_;
    SocketWatch dataWatch_;
};

} // namespace obnovnik
