#pragma once

#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// The logic of the stand-in service, apart from its HTTP servers so that the
// JSON side can be driven directly. Every API call takes the raw request body
// and returns the reply body: one JSON envelope {"code", "des", "data"}.
// A body the service cannot use gets a failure envelope with a "des" text.
//
// Thread contract: every public method may be called from any server thread;
// one mutex guards all state.
class StandinService
{
public:
    struct Account
    {
        int id = 0;
        std::string phone;
        std::string password;
        std::string name;
        int type = 1; // login subject: 1 natural, 2 legal person
    };

    struct Options
    {
        std::string recordDir; // where nginx writes "<videoName>.flv"
        std::string streamKey = "905874";
        std::string verificationCode = "123456";
        int qrTtlSeconds = 120;
        int retentionDays = 30;
        std::vector<Account> accounts;
    };

    explicit StandinService(Options options);

    // Account API.
    std::string login(const std::string &body);
    std::string qrToken();
    std::string qrStatus(const std::string &body);
    std::string saveDeviceInfo(const std::string &body);
    // Evidence API.
    std::string videoFileList(const std::string &body);
    std::string saveVideo(const std::string &body);
    std::string videoFileDetail(const std::string &body);
    std::string sendWebQz(const std::string &body);

    // Confirms a waiting QR token as the phone app of `phone` would. An empty
    // token means the newest waiting one; an empty phone the first account.
    std::string confirmQr(const std::string &token, const std::string &phone);

    // nginx's on_publish: the push must carry the stream key, and its name
    // must be a plain file name, because it becomes one in the record folder.
    bool publishAllowed(const std::string &name, const std::string &key) const;

    // The recorded file of a video name, or empty when the name is not one of
    // ours or nothing was recorded under it.
    std::string recordFile(const std::string &videoName) const;

    // Device reports, commits and web-evidence requests per user, as JSON.
    std::string state() const;

    struct SessionMembers
    {
        int userId = 0;
        std::string token;
    };

    static std::string envelope(int code, const std::string &des);
    static std::string sessionExpired();
    // Loads accounts from a JSON array of {"id","phone","password","name","type"}.
    static bool loadAccounts(const std::string &path, std::vector<Account> &out, std::string &error);
    // "id:phone:password:name:type", name and type optional.
    static bool parseAccount(const std::string &text, Account &out);

private:
    struct QrEntry
    {
        long long createdMs = 0; // steady clock
        int confirmedUserId = 0; // 0 while waiting
    };
    bool qrExpired(const QrEntry &entry) const;
    struct Session
    {
        std::string token;
        std::string deviceInfo;
    };

    // Caller holds the lock.
    bool sessionValid(const SessionMembers &member) const;
    const Account *findAccount(const std::string &phone) const;
    const Account *findAccount(int id) const;
    std::string userInfo(const Account &account, const std::string &deviceInfo);
    std::string randomHex(int bytes);

    Options options;
    mutable std::mutex lock;
    std::mt19937_64 random;
    std::map<std::string, QrEntry> qrTokens;
    std::string newestQrToken;
    std::map<int, Session> sessions;
    std::map<int, std::vector<std::string>> deviceReports; // JSON texts
    std::map<int, std::map<std::string, std::string>> commits; // videoName -> JSON text
    std::map<int, std::vector<std::string>> webRequests; // JSON texts
};
