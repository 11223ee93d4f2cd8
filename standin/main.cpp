// pelmar-standin: plays the Pelmar service on loopback for the client, its
// tests and the run command. scripts/standin.sh starts it together with nginx.
//
//   pelmar-standin serve --cert PEM --key PEM --record-dir DIR [options]
//   pelmar-standin confirm-qr --web-port N [--token T] [--phone P]
//
// serve runs two servers on 127.0.0.1: the API over HTTPS and, over plain
// HTTP, the web-evidence endpoint, the public-IP echo, nginx's on_publish
// check and the stand-in's own control endpoints (/standin/...).

#include "standinService.h"
#include "timeStampAuthority.h"

#include "core/utils.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void usage()
{
    std::cerr << "usage:\n"
                 "  pelmar-standin serve --cert PEM --key PEM --record-dir DIR\n"
                 "      [--api-port N] [--web-port N]   (0 or absent: any free port)\n"
                 "      [--port-file FILE]              (writes api=N and web=N once listening)\n"
                 "      [--stream-key KEY] [--code CODE] [--qr-ttl SECONDS]\n"
                 "      [--accounts FILE.json] [--account id:phone:password[:name[:type]]]...\n"
                 "      [--max-body-bytes N] [--download-delay-ms N] (pause per 64 KiB served)\n"
                 "      [--tsa-cert PEM --tsa-key PEM [--tsa-chain PEM]] (the time-stamping authority)\n"
                 "  pelmar-standin confirm-qr --web-port N [--token T] [--phone P]\n";
}

// The last requests both servers received, for tests that check what the
// client sends. Memory only: bodies hold cipher text of passwords.
class RequestLog
{
public:
    // Both servers call this from their worker threads. The entry is built first, and the lock is
    // held only while the list changes.
    void add(const char *server, const httplib::Request &req, const httplib::Response &res)
    {
        // rfind() with position 0 tests for a prefix. Control requests stay out of the log, so a
        // test that reads or clears it does not find its own calls there.
        if (req.path.rfind("/standin/", 0) == 0)
            return;
        QJsonObject headers;
        // The object holds one value per name, so of a header sent twice in the same spelling only
        // the last value is kept.
        for (const auto &h : req.headers)
            headers.insert(QString::fromStdString(h.first), QString::fromStdString(h.second));
        QJsonObject entry;
        entry.insert("server", server);
        entry.insert("method", QString::fromStdString(req.method));
        entry.insert("path", QString::fromStdString(req.path));
        entry.insert("target", QString::fromStdString(req.target));
        entry.insert("headers", headers);
        // A body can hold any bytes, which a JSON string cannot, so it is stored as Base64: "ok"
        // becomes "b2s=".
        entry.insert("body", QString::fromLatin1(QByteArray::fromStdString(req.body).toBase64()));
        entry.insert("status", res.status);
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString());
        // Bounds the memory used: the 501st entry pushes out the oldest.
        while (entries.size() > 500)
            entries.pop_front();
    }
    // The entries are JSON texts already, so joining them with commas inside brackets makes a
    // valid array; an empty log gives "[]".
    std::string json()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string out = "[";
        for (size_t i = 0; i < entries.size(); ++i)
            out += (i ? "," : "") + entries[i];
        return out + "]";
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.clear();
    }

private:
    std::mutex lock;
    std::deque<std::string> entries;
};

const char kJson[] = "application/json; charset=utf-8";

std::string statusText(int status)
{
    switch (status) {
    case 400:
        return "请求格式错误";
    case 404:
        return "接口不存在";
    case 405:
        return "请求方法错误";
    case 413:
        return "请求内容过大";
    default:
        return "服务器错误";
    }
}

// Errors httplib answers itself (unknown path, oversized body, ...) still get
// the envelope, so the client can show a text.
void installCommonHandlers(httplib::Server &server, const char *name, RequestLog &log)
{
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            // A body set by a handler is kept, such as the 1004 envelope that serveDownload()
            // sends with its 404. Only an empty one is filled in here.
            if (res.body.empty())
                res.set_content(StandinService::envelope(res.status, statusText(res.status)), kJson);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(StandinService::envelope(500, statusText(500)), kJson);
    });
    // The logger keeps a reference to log and the bare pointer name, so both have to outlive the
    // server.
    server.set_logger([name, &log](const httplib::Request &req, const httplib::Response &res) {
        std::fprintf(
            stderr, "standin %s: %s %s %d\n", name, req.method.c_str(), req.path.c_str(), res.status);
        log.add(name, req, res);
    });
}

void json(httplib::Response &res, const std::string &body)
{
    res.set_content(body, kJson);
}

// A pause after every chunk of a download, to play a slow link (tests of
// progress reporting); 0 serves at full speed.
int downloadChunkDelayMs = 0;

void serveDownload(StandinService &service, const httplib::Request &req, httplib::Response &res)
{
    const std::string path = service.recordFile(req.get_param_value("fileName"));
    // Shared, because the provider below is called after this function has returned; its copy of
    // the pointer keeps the file open until the transfer is over.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    // An empty path and a file that cannot be opened get the same answer.
    if (path.empty() || !*file) {
        res.status = 404;
        json(res, StandinService::envelope(1004, "录像不存在"));
        return;
    }
    file->seekg(0, std::ios::end);
    // tellg() gives -1 on failure, which is turned into a length of 0 below.
    const std::streamoff size = file->tellg();
    file->seekg(0);
    // The length as it is now: nginx may still be appending to a live record.
    res.set_content_provider(static_cast<size_t>(size < 0 ? 0 : size), "video/x-flv",
        [file](size_t offset, size_t length, httplib::DataSink &sink) {
            char buffer[64 * 1024];
            // The position is taken from the offset on each call, so a range request that begins
            // in the middle of the file works as well.
            file->seekg(static_cast<std::streamoff>(offset));
            // One call sends at most 64 KiB, and httplib calls again for the rest: 100000 bytes go
            // out as 65536 and then 34464.
            const size_t want = length < sizeof buffer ? length : sizeof buffer;
            file->read(buffer, static_cast<std::streamsize>(want));
            const std::streamsize got = file->gcount();
            // Nothing could be read although bytes were still due, for instance because the file
            // has become shorter than the length announced. Returning false breaks off the
            // transfer.
            if (got <= 0)
                return false;
            // The pause counts per chunk: with 100 ms, a file of 1 MiB is 16 chunks and takes at
            // least 1.6 seconds.
            if (downloadChunkDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(downloadChunkDelayMs));
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

// Writes to a temporary name and renames it, so a script waiting for the file never sees it with
// only one of the two ports.
bool writePortFile(const std::string &path, int apiPort, int webPort)
{
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename; otherwise text could still be in
        // its buffer when the file appears under its final name.
        std::ofstream out(tmp);
        out << "api=" << apiPort << "\nweb=" << webPort << "\n";
        if (!out)
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Sends one confirmation to a running serve process and prints the reply. The exit code is 0 when
// the reply's code is 0, 1 when the service refuses or cannot be reached, and 2 when no usable
// port was given.
int confirmQr(int argc, char **argv)
{
    int port = 0;
    std::string token, phone;
    // Options come in pairs after the mode word at index 1, hence the start at 2 and the step of
    // two. An unknown option is passed over together with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--web-port")
            port = std::atoi(argv[i + 1]);
        else if (opt == "--token")
            token = argv[i + 1];
        else if (opt == "--phone")
            phone = argv[i + 1];
    }
    // atoi() gives 0 for text that is no number, so a missing and an unreadable port both end
    // here.
    if (port <= 0) {
        usage();
        return 2;
    }
    httplib::Client client("127.0.0.1", port);
    httplib::Params params { { "token", token }, { "phone", phone } };
    auto res = client.Post("/standin/qr/confirm", params);
    if (!res) {
        std::cerr << "confirm-qr: stand-in not reachable on port " << port << "\n";
        return 1;
    }
    std::cout << res->body << "\n";
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    // A reply that is not a JSON object, or has no numeric code, yields -1 and so counts as a
    // failure.
    return reply.value("code").toInt(-1) == 0 ? 0 : 1;
}

// Reads the options, registers the routes, binds both ports and then runs each server on its own
// thread until a signal arrives. Returns 2 for unusable arguments, 1 when a certificate, key or
// port cannot be used, and 0 after a stop by signal.
int serve(int argc, char **argv)
{
    StandinService::Options options;
    std::string cert, key, portFile, accountsFile, tsaCert, tsaKey, tsaChain;
    int apiPort = 0, webPort = 0;
    size_t maxBodyBytes = 1024 * 1024;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // Each option takes a value, so one that stands last on the command line is an error. The
        // increment below steps over the value.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (opt == "--cert")
            cert = value;
        else if (opt == "--key")
            key = value;
        else if (opt == "--record-dir")
            options.recordDir = value;
        else if (opt == "--api-port")
            apiPort = std::atoi(value.c_str());
        else if (opt == "--web-port")
            webPort = std::atoi(value.c_str());
        else if (opt == "--port-file")
            portFile = value;
        else if (opt == "--stream-key")
            options.streamKey = value;
        else if (opt == "--code")
            options.verificationCode = value;
        else if (opt == "--qr-ttl")
            options.qrTtlSeconds = std::atoi(value.c_str());
        else if (opt == "--accounts")
            accountsFile = value;
        else if (opt == "--download-delay-ms")
            downloadChunkDelayMs = std::atoi(value.c_str());
        else if (opt == "--tsa-cert")
            tsaCert = value;
        else if (opt == "--tsa-key")
            tsaKey = value;
        else if (opt == "--tsa-chain")
            tsaChain = value;
        else if (opt == "--max-body-bytes")
            maxBodyBytes = static_cast<size_t>(std::atoll(value.c_str()));
        else if (opt == "--account") {
            // The option may be repeated; each use adds one account.
            StandinService::Account account;
            if (!StandinService::parseAccount(value, account)) {
                std::cerr << "bad --account " << value << "\n";
                return 2;
            }
            options.accounts.push_back(account);
        } else {
            usage();
            return 2;
        }
    }
    // "--qr-ttl abc" is refused here too, since atoi() makes it 0.
    if (cert.empty() || key.empty() || options.recordDir.empty() || options.qrTtlSeconds <= 0) {
        usage();
        return 2;
    }
    if (!accountsFile.empty()) {
        std::string error;
        if (!StandinService::loadAccounts(accountsFile, options.accounts, error)) {
            std::cerr << error << "\n";
            return 2;
        }
    }
    if (options.accounts.empty()) {
        std::cerr << "no accounts: give --accounts or --account\n";
        return 2;
    }

    // Signals are taken by sigwait below, never by the server threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to happen before the first thread starts: new threads inherit this mask, so a stop
    // signal stays pending until sigwait() takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client may close its connection in the middle of a download. The write then fails with an
    // error, where SIGPIPE would by default end the whole process.
    signal(SIGPIPE, SIG_IGN);

    // The service, the log and the authority are declared before the servers because the handlers
    // hold references to them. Locals are destroyed in reverse order, so the servers go first.
    StandinService service(options);
    RequestLog log;
    std::unique_ptr<TimeStampAuthority> authority;
    // Giving only one of the two files also leads here, so an incomplete pair is put to the
    // valid() check and does not just leave out the /tsa route.
    if (!tsaCert.empty() || !tsaKey.empty()) {
        authority.reset(new TimeStampAuthority(tsaCert, tsaKey, tsaChain));
        if (!authority->valid()) {
            std::cerr << "time-stamping authority: " << authority->error() << "\n";
            return 1;
        }
    }

    httplib::SSLServer api(cert.c_str(), key.c_str());
    if (!api.is_valid()) {
        std::cerr << "cannot load the certificate " << cert << " or key " << key << "\n";
        return 1;
    }
    httplib::Server web;
    // The cast gives both pointers one type, which the braced list needs.
    for (httplib::Server *server : { static_cast<httplib::Server *>(&api), &web }) {
        // httplib answers a larger body with 413 itself, and the common error handler adds the
        // envelope. The limit is 1 MiB unless --max-body-bytes sets another.
        server->set_payload_max_length(maxBodyBytes);
        server->set_read_timeout(10);
    }
    installCommonHandlers(api, "api", log);
    installCommonHandlers(web, "web", log);

    // The API routes are thin: the service gets the raw request body where it needs one and
    // returns the JSON text to send. httplib runs handlers on a pool of threads, so calls into the
    // service can overlap, also between the two servers.
    api.Post("/vqa/user/u_login",
        [&](const httplib::Request &req, httplib::Response &res) { json(res, service.login(req.body)); });
    api.Get("/vqa/user/s_getQRCodeTokenRequest/2",
        [&](const httplib::Request &, httplib::Response &res) { json(res, service.qrToken()); });
    api.Post("/vqa/user/s_getQRCodeStatusRequest",
        [&](const httplib::Request &req, httplib::Response &res) { json(res, service.qrStatus(req.body)); });
    api.Post("/vqa/saveEvidence/s_saveDeviceInfoRequest",
        [&](const httplib::Request &req, httplib::Response &res) {
            json(res, service.saveDeviceInfo(req.body));
        });
    api.Post("/vqa/saveEvidence/s_getVideoFileListRequest",
        [&](const httplib::Request &req, httplib::Response &res) {
            json(res, service.videoFileList(req.body));
        });
    api.Post("/vqa/saveEvidence/s_saveVideoRequest",
        [&](const httplib::Request &req, httplib::Response &res) { json(res, service.saveVideo(req.body)); });
    api.Post("/vqa/saveEvidence/s_getVideoFileDetailRequest",
        [&](const httplib::Request &req, httplib::Response &res) {
            json(res, service.videoFileDetail(req.body));
        });
    api.Get("/vqa/downloadVideo",
        [&](const httplib::Request &req, httplib::Response &res) { serveDownload(service, req, res); });

    web.Post("/saveEvidence/s_sendWebQzRequest",
        [&](const httplib::Request &req, httplib::Response &res) { json(res, service.sendWebQz(req.body)); });
    web.Get("/dyndns/getip", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("Current IP Address: [" + req.remote_addr + "]\n", "text/plain");
    });
    // nginx-rtmp posts the push's name and its query arguments ("key") here;
    // any status but 2xx makes nginx drop the push.
    web.Post("/rtmp/on_publish", [&](const httplib::Request &req, httplib::Response &res) {
        // A missing argument arrives as an empty string, so a push without a key is also decided
        // by publishAllowed().
        const bool allowed = service.publishAllowed(req.get_param_value("name"), req.get_param_value("key"));
        res.status = allowed ? 200 : 403;
        res.set_content(allowed ? "ok\n" : "forbidden\n", "text/plain");
    });
    // RFC 3161 over HTTP: the DER request in, the DER reply out.
    if (authority) {
        // The route exists only with an authority; otherwise a request to /tsa ends as an unknown
        // path with 404.
        web.Post("/tsa", [&](const httplib::Request &req, httplib::Response &res) {
            // The comparison is exact: the right type followed by a parameter gets 415 as well.
            if (req.get_header_value("Content-Type") != "application/timestamp-query") {
                res.status = 415;
                res.set_content("expected application/timestamp-query\n", "text/plain");
                return;
            }
            const std::string reply = authority->respond(req.body);
            // An empty reply means that none could be made. The text set here is kept by the
            // common error handler, so this route answers in plain text and not with an envelope.
            if (reply.empty()) {
                res.status = 500;
                res.set_content("no time-stamp reply could be made\n", "text/plain");
                return;
            }
            res.set_content(reply, "application/timestamp-reply");
        });
    }
    web.Get("/download.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Pelmar</title></head>"
                        "<body><h1>Pelmar 客户端下载</h1><p>stand-in service</p></body></html>\n",
            "text/html; charset=utf-8");
    });
    web.Post("/standin/qr/confirm", [&](const httplib::Request &req, httplib::Response &res) {
        // This is what the confirm-qr mode calls. It sends both fields even when they were not
        // given on its command line, so either can be empty here.
        json(res, service.confirmQr(req.get_param_value("token"), req.get_param_value("phone")));
    });
    web.Get("/standin/requests",
        [&](const httplib::Request &, httplib::Response &res) { json(res, log.json()); });
    web.Post("/standin/requests/clear", [&](const httplib::Request &, httplib::Response &res) {
        log.clear();
        json(res, StandinService::envelope(0, "成功"));
    });
    web.Get("/standin/state",
        [&](const httplib::Request &, httplib::Response &res) { json(res, service.state()); });

    // Both ways of binding are brought to one result: the port in use, or -1. "--api-port 8443"
    // gives 8443 or -1, while 0 lets the system choose. Binding before the threads start makes the
    // number known and lets a failure end the program here.
    const int boundApi = apiPort > 0 ? (api.bind_to_port("127.0.0.1", apiPort) ? apiPort : -1)
                                     : api.bind_to_any_port("127.0.0.1");
    const int boundWeb = webPort > 0 ? (web.bind_to_port("127.0.0.1", webPort) ? webPort : -1)
                                     : web.bind_to_any_port("127.0.0.1");
    if (boundApi <= 0 || boundWeb <= 0) {
        std::cerr << "cannot listen on 127.0.0.1 (api " << apiPort << ", web " << webPort << ")\n";
        return 1;
    }
    // listen_after_bind() blocks until the server is stopped, so each server needs a thread of its
    // own.
    std::thread apiThread([&] { api.listen_after_bind(); });
    std::thread webThread([&] { web.listen_after_bind(); });
    // stop() only reaches a server whose loop is running, so wait for both
    // loops before a signal can be taken.
    for (int i = 0; i < 500 && !(api.is_running() && web.is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written only after the wait above, which lasts at most 500 * 10 ms = 5 seconds, so that
    // whoever finds the file can normally connect at once. If it cannot be written, the servers
    // run on.
    if (!portFile.empty() && !writePortFile(portFile, boundApi, boundWeb))
        std::cerr << "cannot write " << portFile << "\n";
    std::fprintf(stderr, "standin: api https://127.0.0.1:%d web http://127.0.0.1:%d\n", boundApi, boundWeb);

    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM arrives.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "standin: stopping on signal %d\n", received);
    // Both loops are stopped before the joins, which would otherwise wait forever. The joins are
    // needed too, as destroying a thread that is still joinable ends the program.
    api.stop();
    web.stop();
    apiThread.join();
    webThread.join();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Without arguments the mode is empty, matches neither name and ends in the usage text with
    // exit code 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve")
        return serve(argc, argv);
    if (mode == "confirm-qr")
        return confirmQr(argc, argv);
    usage();
    return 2;
}
