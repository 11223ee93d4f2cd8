/*
 * Answers the service's JSON calls from state held in memory, plus a folder of recorded videos. A
 * request body is checked by Body, then the method takes the lock, checks the session where one is
 * needed, does its work and wraps the result in an envelope. A session starts with login, or by QR
 * code in three steps: qrToken issues a token, confirmQr ties a user to it, and qrStatus turns it
 * into a session. The evidence calls and saveDeviceInfo then need that session's user id and
 * token. What users submit is kept per user as JSON text, which state() puts together again.
 */
#include "standinService.h"

#include "core/utils.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Failure codes of the service. 1034 and 1036 mean something to the client;
// the others only carry their "des" text to the user.
const int kBadFormat = 1;
const int kBadMember = 2;
const int kWrongPassword = 1001;
const int kWrongCode = 1002;
const int kWrongSubject = 1003;
const int kNoSuchVideo = 1004;
const int kSessionExpired = 1005;
const int kBadAddress = 1006;
const int kNoTitle = 1007;
// Also the answer for a token that was never issued, has been swept or has already logged in: once
// its entry is gone, qrStatus cannot tell these cases apart.
const int kQrExpired = 1034;
const int kQrWaiting = 1036;

std::string u8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString q(const std::string &text)
{
    // The size is passed explicitly, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A reply with code 0 is the only kind that carries "data"; failures go through envelope(), which
// leaves it out. The data may be an object or an array.
std::string success(const QJsonValue &data)
{
    QJsonObject reply;
    reply.insert("code", 0);
    reply.insert("des", QString::fromUtf8("成功"));
    reply.insert("data", data);
    return compact(reply);
}

// Wall clock, because its value is compared with the epoch seconds in video names and stored with
// submitted records. The monotonic clock below has no fixed epoch and would not do for either.
long long nowS()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Token ages are counted in milliseconds on the monotonic clock: whole
// seconds would let a token die up to a second early.
long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the members a request must have, remembering the first one that is
// missing or of the wrong JSON type.
class Body
{
public:
    // A body that is not a JSON object leaves `object` empty, so the readers below still work and
    // return empty text or 0. Callers can therefore read all their members first and test parsed
    // and ok() once.
    explicit Body(const std::string &text)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        parsed = error.error == QJsonParseError::NoError && doc.isObject();
        if (parsed)
            object = doc.object();
    }

    bool parsed = false;
    QJsonObject object;
    std::string badMember;

    QString text(const char *key)
    {
        const QJsonValue v = object.value(key);
        if (!v.isString())
            fail(key);
        return v.toString();
    }
    int number(const char *key)
    {
        const QJsonValue v = object.value(key);
        // A missing or non-numeric member gives 0 here and passes the range test, so it is
        // isDouble() below that rejects it. 3 and 3.0 are accepted, 3.5 is not.
        const double d = v.toDouble();
        // Range first: converting a double outside int's range is undefined.
        const bool whole = d >= INT_MIN && d <= INT_MAX && d == std::trunc(d);
        if (!v.isDouble() || !whole)
            fail(key);
        return v.toInt();
    }
    bool ok() const { return badMember.empty(); }
    std::string failure() const
    {
        // Tested first, since an unparsed body has also marked its first member as bad, and the
        // format error is the real cause.
        if (!parsed)
            return StandinService::envelope(kBadFormat, u8(QString::fromUtf8("请求格式错误")));
        return StandinService::envelope(kBadMember, u8(QString::fromUtf8("请求参数错误：")) + badMember);
    }

private:
    void fail(const char *key)
    {
        // Later failures are dropped, so the reply names the member that the caller read first.
        if (badMember.empty())
            badMember = key;
    }
};

// An empty result from either step counts as failure, so a text that decrypts to nothing is
// refused as well. `plain` is meaningful only when this returns true.
bool decryptCipherText(const QString &base64, std::string &plain)
{
    const std::string sealed = base64Decode(base64.toStdString());
    if (sealed.empty())
        return false;
    plain = desDecrypt(sealed, kTextCipherKey);
    return !plain.empty();
}

// "<userId>_3_<seconds>": the only names the service records under.
bool splitVideoName(const std::string &videoName, int &userId, long long &seconds)
{
    // The digit limits keep the conversions below from overflowing: nine digits stay under INT_MAX
    // and twelve fit a long long. "7_3_1700000000" gives user 7 and second 1700000000.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})_3_([0-9]{1,12})$"));
    const QRegularExpressionMatch m = pattern.match(q(videoName));
    if (!m.hasMatch())
        return false;
    userId = m.captured(1).toInt();
    seconds = m.captured(2).toLongLong();
    return true;
}

// The session members every evidence request carries.
StandinService::SessionMembers readSession(Body &b)
{
    StandinService::SessionMembers member;
    member.userId = b.number("userId");
    member.token = u8(b.text("token"));
    // These two are read only so that a missing or mistyped one is reported; their values are not
    // used here.
    b.text("deviceInfo");
    b.number("loginType");
    return member;
}

// The unit is chosen before rounding: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives
// "1.00 MB", while 1048575 still falls in the middle branch and prints as "1024.0 KB".
QString sizeText(std::uintmax_t bytes)
{
    char text[64];
    if (bytes >= 1024 * 1024)
        snprintf(text, sizeof text, "%.2f MB", bytes / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else
        snprintf(text, sizeof text, "%ju B", bytes);
    return QString::fromLatin1(text);
}

} // namespace

// The options are not changed after this, which is why pointers into options.accounts stay valid
// and why methods that read nothing else can do without the lock.
StandinService::StandinService(Options o)
    : options(std::move(o))
    , random(std::random_device()())
{
}

std::string StandinService::envelope(int code, const std::string &des)
{
    QJsonObject reply;
    reply.insert("code", code);
    reply.insert("des", q(des));
    return compact(reply);
}

// The result points into options.accounts and is null for an unknown phone. With duplicate phones
// the first entry wins.
const StandinService::Account *StandinService::findAccount(const std::string &phone) const
{
    for (const Account &a : options.accounts) {
        if (a.phone == phone)
            return &a;
    }
    return nullptr;
}

const StandinService::Account *StandinService::findAccount(int id) const
{
    for (const Account &a : options.accounts) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

// Each draw supplies one byte, written as two digits, so 16 bytes make a token of 32 characters
// and 0xa7 becomes "a7". It advances the shared generator, so the caller must hold the lock.
std::string StandinService::randomHex(int bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = static_cast<unsigned>(random() & 0xff);
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// Starts a session for `account` (replacing an older one) and returns the
// reply of a successful login. Caller holds the lock.
std::string StandinService::userInfo(const Account &account, const std::string &deviceInfo)
{
    // Sessions are keyed by account id, so a second login by either route makes the first client's
    // token fail in sessionValid.
    Session &session = sessions[account.id];
    session.token = randomHex(16);
    session.deviceInfo = deviceInfo;
    QJsonObject user;
    user.insert("id", account.id);
    user.insert("name", q(account.name));
    user.insert("token", q(session.token));
    user.insert("deviceInfo", q(deviceInfo));
    QJsonObject data;
    data.insert("userInfo", user);
    return success(data);
}

std::string StandinService::login(const std::string &body)
{
    Body b(body);
    const std::string phone = u8(b.text("phone"));
    const QString password = b.text("password");
    const int type = b.number("type");
    const std::string code = u8(b.text("verificationCode"));
    b.number("loginType");
    const std::string deviceInfo = u8(b.text("deviceInfo"));
    if (!b.parsed || !b.ok())
        return b.failure();

    std::lock_guard<std::mutex> guard(lock);
    const Account *account = findAccount(phone);
    std::string typed;
    // The order matters: the null test guards account->password, and `typed` is filled by the
    // decryption before it is compared. An unknown phone, an undecryptable password and a wrong
    // one all get the same reply.
    if (!account || !decryptCipherText(password, typed) || typed != account->password)
        return envelope(kWrongPassword, u8(QString::fromUtf8("账号或密码错误")));
    // The subject and the verification code are tested only after the password has matched, so
    // their separate replies never appear for a wrong password.
    if (type != account->type)
        return envelope(kWrongSubject, u8(QString::fromUtf8("登录主体与账号不符")));
    if (code != options.verificationCode)
        return envelope(kWrongCode, u8(QString::fromUtf8("验证码错误")));
    return userInfo(*account, deviceInfo);
}

// The limit itself counts as expired: with a lifetime of 120 seconds, a token aged 119999 ms still
// works and one aged 120000 ms does not. The long long factor keeps the product out of int
// arithmetic.
bool StandinService::qrExpired(const QrEntry &entry) const
{
    return steadyMs() - entry.createdMs >= 1000LL * options.qrTtlSeconds;
}

std::string StandinService::qrToken()
{
    std::lock_guard<std::mutex> guard(lock);
    // Forget tokens nobody will ask about any more.
    const long long now = steadyMs();
    const long long ttlMs = 1000LL * options.qrTtlSeconds;
    // Entries are kept for ten lifetimes, 20 minutes at the default of 120 seconds. Between expiry
    // and removal qrExpired already refuses them, so the sweep only bounds the map and changes no
    // reply. erase() returns the next iterator, hence no increment in that branch.
    for (auto it = qrTokens.begin(); it != qrTokens.end();) {
        if (now - it->second.createdMs > 10 * ttlMs)
            it = qrTokens.erase(it);
        else
            ++it;
    }
    const std::string token = randomHex(16);
    // The subscript creates the entry with confirmedUserId 0, which is the waiting state.
    qrTokens[token].createdMs = now;
    newestQrToken = token;
    QJsonObject data;
    data.insert("token", q(token));
    return success(data);
}

std::string StandinService::qrStatus(const std::string &body)
{
    Body b(body);
    const std::string token = u8(b.text("token"));
    b.number("loginType");
    const std::string deviceInfo = u8(b.text("deviceInfo"));
    if (!b.parsed || !b.ok())
        return b.failure();

    std::lock_guard<std::mutex> guard(lock);
    // Expiry is tested before confirmation, so a token that was confirmed in time but asked about
    // too late does not log in.
    auto it = qrTokens.find(token);
    if (it == qrTokens.end() || qrExpired(it->second))
        return envelope(kQrExpired, u8(QString::fromUtf8("二维码已失效，请刷新")));
    if (it->second.confirmedUserId == 0)
        return envelope(kQrWaiting, u8(QString::fromUtf8("等待手机确认")));
    // Looked up before the erase, which invalidates `it`.
    const Account *account = findAccount(it->second.confirmedUserId);
    qrTokens.erase(it); // a token logs in once
    if (!account)
        return envelope(kQrExpired, u8(QString::fromUtf8("二维码已失效，请刷新")));
    return userInfo(*account, deviceInfo);
}

std::string StandinService::confirmQr(const std::string &tokenIn, const std::string &phone)
{
    std::lock_guard<std::mutex> guard(lock);
    // The newest token is remembered even after it has expired or logged in; the lookup below then
    // refuses it like any other. Before the first qrToken call it is empty and is simply not
    // found.
    const std::string token = tokenIn.empty() ? newestQrToken : tokenIn;
    auto it = qrTokens.find(token);
    if (it == qrTokens.end() || qrExpired(it->second))
        return envelope(kQrExpired, u8(QString::fromUtf8("二维码已失效，请刷新")));
    const Account *account = phone.empty() ? (options.accounts.empty() ? nullptr : &options.accounts.front())
                                           : findAccount(phone);
    if (!account)
        return envelope(kWrongPassword, u8(QString::fromUtf8("账号不存在")));
    // Only marks the entry. The session starts at the client's next qrStatus call, which supplies
    // the deviceInfo it needs. Confirming again before that call replaces the user. The id must
    // not be 0, which would read as still waiting; both account parsers require a positive one.
    it->second.confirmedUserId = account->id;
    QJsonObject data;
    data.insert("token", q(token));
    data.insert("userId", account->id);
    return success(data);
}

bool StandinService::sessionValid(const SessionMembers &member) const
{
    // Uses find and not the subscript, which would create a session with an empty token for an
    // unknown user, and a request with an empty token would then match it.
    auto s = sessions.find(member.userId);
    return s != sessions.end() && s->second.token == member.token;
}

// The answer to a request whose user id and token no longer match a login.
std::string StandinService::sessionExpired()
{
    return envelope(kSessionExpired, u8(QString::fromUtf8("登录已失效，请重新登录")));
}

std::string StandinService::saveDeviceInfo(const std::string &body)
{
    Body b(body);
    const SessionMembers member = readSession(b);
    const int userId = member.userId;
    const QString videoName = b.text("videoName");
    const QString videoInfo = b.text("videoInfo");
    if (!b.parsed || !b.ok())
        return b.failure();
    // The body is parsed before the lock is taken, so a malformed request never holds up other
    // threads. The session check has to come after it, because a login on another thread can
    // replace the token.
    std::lock_guard<std::mutex> guard(lock);
    if (!sessionValid(member))
        return sessionExpired();
    QJsonObject report;
    report.insert("videoName", videoName);
    report.insert("videoInfo", videoInfo);
    // Taken straight from the body, since readSession has already checked that it is a string but
    // does not return it.
    report.insert("deviceInfo", b.object.value("deviceInfo"));
    report.insert("time", static_cast<double>(nowS()));
    // Reports accumulate in order of arrival; unlike a commit, a new one never replaces an earlier
    // one.
    deviceReports[userId].push_back(compact(report));
    return success(QJsonObject());
}

std::string StandinService::videoFileList(const std::string &body)
{
    Body b(body);
    const SessionMembers member = readSession(b);
    const int userId = member.userId;
    b.number("vType");
    if (!b.parsed || !b.ok())
        return b.failure();
    std::lock_guard<std::mutex> guard(lock);
    if (!sessionValid(member))
        return sessionExpired();

    struct Record
    {
        long long seconds;
        std::string videoName;
    };
    std::vector<Record> records;
    std::error_code ec;
    // The error_code forms keep file system errors from throwing: a missing or unreadable folder
    // gives an empty list, and an error midway ends the scan with what was found so far.
    for (fs::directory_iterator it(options.recordDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".flv")
            continue;
        const std::string videoName = it->path().stem().string();
        int owner = 0;
        long long seconds = 0;
        // Files whose names do not follow the pattern, or which belong to another user, are passed
        // over silently.
        if (splitVideoName(videoName, owner, seconds) && owner == userId)
            records.push_back({ seconds, videoName });
    }
    // Newest first. Directory order is unspecified, so the name breaks ties; two names of one user
    // can share a second, as "7_3_5" and "07_3_5" do.
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.videoName > b.videoName;
    });

    const long long now = nowS();
    QJsonArray list;
    for (const Record &r : records) {
        QJsonObject item;
        item.insert("fileName", q(r.videoName + ".flv"));
        item.insert("optTime",
            QDateTime::fromSecsSinceEpoch(r.seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Remaining days are rounded up, so one second left still shows as 1 day. With 30 days of
        // retention, a record made 86401 seconds ago has 2505599 seconds left and shows 29. Past
        // the limit it shows 0, and the record stays listed as long as its file exists.
        const long long leftS = r.seconds + options.retentionDays * 86400LL - now;
        const long long leftDays = leftS <= 0 ? 0 : (leftS + 86399) / 86400;
        item.insert("day", QString::number(leftDays) + QString::fromUtf8("天"));
        const auto &userCommits = commits[userId];
        // Commits are keyed by the name without ".flv", the form saveVideo stores them under.
        auto c = userCommits.find(r.videoName);
        if (c != userCommits.end()) {
            const QJsonObject commit = QJsonDocument::fromJson(QByteArray::fromStdString(c->second)).object();
            item.insert("name", commit.value("name"));
            item.insert("committed", true);
        } else {
            item.insert("name", QString());
            item.insert("committed", false);
        }
        list.append(item);
    }
    return success(list);
}

std::string StandinService::saveVideo(const std::string &body)
{
    Body b(body);
    const SessionMembers member = readSession(b);
    const int userId = member.userId;
    const QString name = b.text("name");
    const QString description = b.text("description");
    // The commit window sends the record's file name, extension included.
    std::string videoName = u8(b.text("videoName"));
    // "7_3_1700000000.flv" becomes "7_3_1700000000". The size test comes first because size() - 4
    // would wrap around for a shorter name and make compare() throw. A bare ".flv" is left as it
    // is and fails the name check further down.
    if (videoName.size() > 4 && videoName.compare(videoName.size() - 4, 4, ".flv") == 0)
        videoName.resize(videoName.size() - 4);
    b.number("vType");
    if (!b.parsed || !b.ok())
        return b.failure();
    std::lock_guard<std::mutex> guard(lock);
    if (!sessionValid(member))
        return sessionExpired();
    // Trimming serves only this test; the title is stored as it was sent, outer spaces included.
    if (name.trimmed().isEmpty())
        return envelope(kNoTitle, u8(QString::fromUtf8("存证名称不能为空")));
    int owner = 0;
    long long seconds = 0;
    // splitVideoName must run first, as it fills in `owner`. Another user's record gets the same
    // reply as one that does not exist.
    if (!splitVideoName(videoName, owner, seconds) || owner != userId || recordFile(videoName).empty())
        return envelope(kNoSuchVideo, u8(QString::fromUtf8("录像不存在")));
    QJsonObject commit;
    commit.insert("name", name);
    commit.insert("description", description);
    commit.insert("time", static_cast<double>(nowS()));
    // Committing the same video again replaces the earlier title, description and time.
    commits[userId][videoName] = compact(commit);
    return success(QJsonObject());
}

std::string StandinService::videoFileDetail(const std::string &body)
{
    Body b(body);
    const SessionMembers member = readSession(b);
    const int userId = member.userId;
    // Expected without the extension: nothing strips it here, so a name ending in ".flv" fails the
    // pattern.
    const std::string videoName = u8(b.text("videoName"));
    if (!b.parsed || !b.ok())
        return b.failure();
    std::lock_guard<std::mutex> guard(lock);
    if (!sessionValid(member))
        return sessionExpired();
    int owner = 0;
    long long seconds = 0;
    // recordFile checks the name's form but not whose it is, so the name is split again below to
    // compare the owner.
    const std::string path = recordFile(videoName);
    if (!splitVideoName(videoName, owner, seconds) || owner != userId || path.empty())
        return envelope(kNoSuchVideo, u8(QString::fromUtf8("录像不存在")));
    std::error_code ec;
    // The file may vanish after recordFile has seen it. file_size then reports through ec and its
    // return value is no size, so 0 is shown instead.
    const std::uintmax_t bytes = fs::file_size(path, ec);
    QJsonObject file;
    file.insert("fileName", q(videoName + ".flv"));
    file.insert("fileSize", sizeText(ec ? 0 : bytes));
    return success(QJsonArray { file });
}

std::string StandinService::sendWebQz(const std::string &body)
{
    Body b(body);
    const SessionMembers member = readSession(b);
    const int userId = member.userId;
    const QString name = b.text("name");
    const QString webUrl = b.text("webUrl");
    if (!b.parsed || !b.ok())
        return b.failure();
    std::lock_guard<std::mutex> guard(lock);
    if (!sessionValid(member))
        return sessionExpired();
    std::string address;
    // Decrypted only once the session has been accepted. The plain address is what gets stored and
    // returned; the page itself is not fetched here.
    if (!decryptCipherText(webUrl, address))
        return envelope(kBadAddress, u8(QString::fromUtf8("网址无法解密")));
    QJsonObject request;
    request.insert("name", name);
    request.insert("webUrl", q(address));
    request.insert("time", static_cast<double>(nowS()));
    webRequests[userId].push_back(compact(request));
    QJsonObject data;
    data.insert("name", name);
    data.insert("webUrl", q(address));
    return success(data);
}

bool StandinService::publishAllowed(const std::string &name, const std::string &key) const
{
    // Wider than the pattern of splitVideoName: a push named "test" is accepted, but its recording
    // never appears in a user's list.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return key == options.streamKey && plainName.match(q(name)).hasMatch();
}

// Takes no lock, and must not: saveVideo and videoFileDetail call it while holding the mutex,
// which is not recursive. It reads only the options and the disk.
std::string StandinService::recordFile(const std::string &videoName) const
{
    int owner = 0;
    long long seconds = 0;
    if (!splitVideoName(videoName, owner, seconds))
        return std::string();
    const fs::path path = fs::path(options.recordDir) / (videoName + ".flv");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::string();
    return path.string();
}

std::string StandinService::state() const
{
    std::lock_guard<std::mutex> guard(lock);
    QJsonObject all;
    // Returns a copy of what has been gathered for a user so far, or an empty object. Each loop
    // below adds its member to the copy and must insert it back; starting from a fresh object
    // would drop what an earlier loop had added.
    auto user = [&](int id) -> QJsonObject { return all.value(QString::number(id)).toObject(); };
    auto parse = [](const std::string &text) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    };
    for (const auto &entry : deviceReports) {
        QJsonObject u = user(entry.first);
        QJsonArray list;
        for (const std::string &r : entry.second)
            list.append(parse(r));
        u.insert("deviceReports", list);
        all.insert(QString::number(entry.first), u);
    }
    for (const auto &entry : commits) {
        QJsonObject u = user(entry.first);
        QJsonObject map;
        for (const auto &c : entry.second)
            map.insert(q(c.first), parse(c.second));
        u.insert("commits", map);
        all.insert(QString::number(entry.first), u);
    }
    for (const auto &entry : webRequests) {
        QJsonObject u = user(entry.first);
        QJsonArray list;
        for (const std::string &r : entry.second)
            list.append(parse(r));
        u.insert("webRequests", list);
        all.insert(QString::number(entry.first), u);
    }
    return compact(all);
}

bool StandinService::loadAccounts(const std::string &path, std::vector<Account> &out, std::string &error)
{
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return false;
    }
    QJsonParseError parseError;
    // Reads at most 1048576 bytes; an array that goes on beyond that is cut off and reported as a
    // parse error.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        error = path + ": not a JSON array of accounts";
        return false;
    }
    for (const QJsonValue &v : doc.array()) {
        // An entry that is not an object becomes an empty one, so its id is 0 and the check below
        // refuses it.
        const QJsonObject o = v.toObject();
        Account a;
        a.id = o.value("id").toInt(0);
        a.phone = u8(o.value("phone").toString());
        a.password = u8(o.value("password").toString());
        a.name = u8(o.value("name").toString());
        a.type = o.value("type").toInt(1);
        if (a.id <= 0 || a.phone.empty() || a.password.empty()) {
            error = path + ": every account needs a positive \"id\", a \"phone\" and a \"password\"";
            return false;
        }
        // Accounts are appended as they are read, so after a failure `out` still holds the ones
        // before the bad entry.
        out.push_back(a);
    }
    return true;
}

bool StandinService::parseAccount(const std::string &text, Account &out)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    // The colon cannot be escaped, so no field may contain one. "7:555:pw" has three parts and
    // gets the phone as its name and type 1.
    while (std::getline(in, part, ':'))
        parts.push_back(part);
    if (parts.size() < 3 || parts.size() > 5)
        return false;
    // toInt gives 0 for text that is not a number, which the final check refuses for both id and
    // type. `out` is overwritten before that check, so use it only when the result is true.
    out.id = q(parts[0]).toInt();
    out.phone = parts[1];
    out.password = parts[2];
    out.name = parts.size() > 3 ? parts[3] : parts[1];
    out.type = parts.size() > 4 ? q(parts[4]).toInt() : 1;
    return out.id > 0 && !out.phone.empty() && !out.password.empty() && (out.type == 1 || out.type == 2);
}
