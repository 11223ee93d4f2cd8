/*
 * Checks the background workers that take requests from a queue and send each answer back as a
 * signal. A request is a CVarList with its kind first, and the answer carries the request's event
 * number at index 0 and the text at index 1. An answerSink collects answers on the test's thread,
 * so they arrive only while that thread runs its event loop, as the waiting macros do. Both
 * workers are single instances shared by the tests, and cleanup stops them and drops pending
 * requests after each one. Queued requests outlive a stop, which several tests use to fill the
 * queue before start.
 */
#include "core/log.h"
#include "core/utils.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "diagProcesses.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects answers on the thread it lives on (the test's main thread).
class answerSink : public QObject
{
    Q_OBJECT
public:
    explicit answerSink(msgThread *worker)
    {
        // The worker emits on its own thread, so the slot is queued to the thread of this object.
        // A sink that goes out of scope is disconnected by Qt, so a later test does not write into
        // it.
        connect(worker, &msgThread::sendMsgToMain, this, &answerSink::onMsg);
    }
    QList<CVarList> answers;
    // Kept in step with answers: entry i tells on which thread answer i was received.
    QList<QThread *> threads;

    QList<int> events() const
    {
        QList<int> values;
        for (const CVarList &answer : answers)
            values << answer.GetIntValue(0);
        return values;
    }

public slots:
    void onMsg(CVarList msg)
    {
        answers << msg;
        threads << QThread::currentThread();
    }
};

// The public-IP echo service on a free loopback port: every request gets the
// address in brackets between other words.
class echoServer : public QTcpServer
{
public:
    explicit echoServer(const QByteArray &body)
        : reply(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Collected over several reads, because the blank line that ends the header
                    // may be split between two packets. Tests also read the request line from it.
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                  "Content-Length: "
                        + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
                    socket->disconnectFromHost();
                });
                // The server would keep closed sockets until its own end, so they are released
                // here.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QByteArray request;

private:
    QByteArray reply;
};

CVarList command(const char *cmdLine, int event)
{
    CVarList request;
    // Kind 1 runs a command line. The text stands at index 1, which moves the event number to
    // index 2.
    request.Add(1).Add(std::string(cmdLine)).Add(event);
    return request;
}

CVarList probe(int kind, int event)
{
    CVarList request;
    // The other kinds need no text, so the event number follows at index 1. In these tests 2 asks
    // for the public address, 3 for the name server and 4 for the hardware address.
    request.Add(kind).Add(event);
    return request;
}

bool waitForChild(const QString &name, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (diagHasChildNamed(name))
            return true;
        // Waits with the event loop running, so answers and other queued calls still get through
        // between two looks.
        QTest::qWait(20);
    }
    return false;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMsgThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void postedWhileStoppedAnsweredAfterStart();
    void answersInOrderOnUiThread();
    void cancelDropsRunningAnswer();
    void cancelOnIdleWorker();
    void cancelEndsTheRunningProgram();
    void cancelOfOneOwnerKeepsTheOthers();
    void postOnceDoesNotPileUp();
    void cexitWaitsForRunningCommand();
    void endMarkerAnswerIsObject();
    void malformedRequests();
    void tracertWorkerRunsBesideInfoWorker();

private:
    QTemporaryDir logFolder;
};

void TestMsgThread::initTestCase()
{
    // Answers cross threads in queued signals, which Qt can deliver only for a registered type.
    registerCVarListMetaType();
    QVERIFY(logFolder.isValid());
    // Sends the log to a folder of this run, where malformedRequests reads it back.
    setLogDir(logFolder.path().toStdString());
}

void TestMsgThread::cleanup()
{
    // Leave both workers stopped with nothing pending for the next test: the
    // marker cancel leaves is taken silently at the next start.
    for (msgThread *worker : { static_cast<msgThread *>(infoThread::instance()),
             static_cast<msgThread *>(tracertThread::instance()) }) {
        // The order matters: cexit waits for a running command to finish, so the cancel has to end
        // it first. Otherwise a long ping from a failed test would hold up the next one.
        worker->cancel();
        worker->cexit();
    }
    // Handles what is still queued for this thread, so it does not spill into the next test.
    QCoreApplication::processEvents();
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestMsgThread::postedWhileStoppedAnsweredAfterStart()
{
    echoServer echo("Current IP Address: [203.0.113.7] thanks");
    QVERIFY(echo.listen(QHostAddress::LocalHost, 0));
    qputenv("PELMAR_IP_ECHO_URL",
        QByteArray("http://127.0.0.1:") + QByteArray::number(echo.serverPort()) + "/dyndns/getip");

    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    // The worker has not been started yet, so these three have to wait in the queue.
    worker->post(probe(2, 30));
    worker->post(probe(3, 31));
    worker->post(probe(4, 32));
    QTest::qWait(300);
    // Shows that nothing is answered while the worker is stopped, even with the event loop
    // running.
    QVERIFY(sink.answers.isEmpty());

    worker->start();
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 3, 15000);
    // The event numbers come back unchanged and in posting order, which is how a receiver tells
    // the answers apart.
    QCOMPARE(sink.events(), (QList<int> { 30, 31, 32 }));
    QCOMPARE(QByteArray::fromStdString(sink.answers[0].GetStringValue(1)), QByteArray("203.0.113.7"));
    QVERIFY(echo.request.startsWith("GET /dyndns/getip "));
    const QString dns = QString::fromStdString(sink.answers[1].GetStringValue(1));
    // Without a reachable name server the text is empty, but an answer is sent all the same.
    QVERIFY2(dns.isEmpty() || dns.count('.') == 3, qPrintable(dns));
    QCOMPARE(QString::fromStdString(sink.answers[2].GetStringValue(1)), getMacAddress());
    qunsetenv("PELMAR_IP_ECHO_URL");
}

void TestMsgThread::answersInOrderOnUiThread()
{
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    worker->post(command("ping -n 1 127.0.0.1", 24));
    // A failing command is answered like the others and does not hold up the two requests behind
    // it.
    worker->post(command("ping -n 1 no..such.host", 28));
    worker->post(probe(4, 32));
    worker->post(command("ipconfig/all", 27));
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 4, 15000);
    QCOMPARE(sink.events(), (QList<int> { 24, 28, 32, 27 }));
    QVERIFY(QByteArray::fromStdString(sink.answers[0].GetStringValue(1)).contains("1 packets transmitted"));
    QVERIFY(QByteArray::fromStdString(sink.answers[1].GetStringValue(1)).contains("no..such.host"));
    QVERIFY(QByteArray::fromStdString(sink.answers[3].GetStringValue(1)).contains("127.0.0.1"));
    // The work is done on the worker's thread, but receivers may touch windows, so each answer has
    // to arrive on this one.
    for (QThread *thread : sink.threads)
        QCOMPARE(thread, QThread::currentThread());
}

void TestMsgThread::cancelDropsRunningAnswer()
{
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    worker->post(command("ping -n 3 127.0.0.1", 24));
    worker->post(command("ping -n 1 127.0.0.1", 28));
    // Makes sure the first ping is running and the second still queued, so the cancel below meets
    // both cases.
    QVERIFY(waitForChild(QStringLiteral("ping"), 5000));
    worker->cancel();
    // Posted after the cancel, so it has to survive it.
    worker->post(command("ping -n 1 localhost", 27));
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 1, 10000);
    // Gives a wrongly kept answer time to show up before the list is compared.
    QTest::qWait(300);
    QCOMPARE(sink.events(), QList<int> { 27 });
    QVERIFY(QByteArray::fromStdString(sink.answers[0].GetStringValue(1)).contains("localhost"));
}

void TestMsgThread::cancelOnIdleWorker()
{
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    worker->cancel();
    // Lets the idle worker deal with the cancel first. What is checked is that nothing of it is
    // left to swallow the next request.
    QTest::qWait(200);
    worker->post(probe(4, 32));
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 1, 5000);
    QTest::qWait(200);
    QCOMPARE(sink.events(), QList<int> { 32 });
}

void TestMsgThread::cancelEndsTheRunningProgram()
{
    // A probe that would run for a hundred seconds ends at the cancel, so
    // the next request does not queue behind it: by the worker's own cancel
    // and by its sender's.
    const int sender = msgThread::newOwner();
    tracertThread *worker = tracertThread::instance();
    answerSink sink(worker);
    worker->start();
    for (const bool bySender : { false, true }) {
        // The list is emptied so that the count of 1 below refers to this round alone.
        sink.answers.clear();
        worker->post(command("ping -n 100 127.0.0.1", 25), sender);
        QVERIFY(waitForChild(QStringLiteral("ping"), 5000));
        if (bySender)
            worker->cancel(sender);
        else
            worker->cancel();
        // Has no owner and comes after the cancel, so neither form of cancel may take it away.
        worker->post(probe(4, 32));
        // A bound far below the ping's hundred seconds.
        QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 1, 20000);
        QCOMPARE(sink.events(), QList<int> { 32 });
        // Ending the wait for the ping is not enough, the process itself has to go.
        QTRY_VERIFY_WITH_TIMEOUT(diagChildProcesses().isEmpty(), 5000);
    }
}

void TestMsgThread::cancelOfOneOwnerKeepsTheOthers()
{
    // One sender's periodic ping cancels its own older round; the requests
    // another sender is waiting for (a wizard page) must all be answered.
    const int pinger = msgThread::newOwner();
    const int wizard = msgThread::newOwner();
    // The numbers have to be distinct and not 0, or one sender's cancel could hit the requests of
    // another or those without an owner.
    QVERIFY(pinger != wizard && pinger != 0 && wizard != 0);
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    worker->post(command("ping -n 3 127.0.0.1", 24), pinger);
    // The pinger's first round has to be running before the others are queued, so that the cancel
    // has both a running and a queued request to remove.
    QVERIFY(waitForChild(QStringLiteral("ping"), 5000));
    worker->post(command("ipconfig/all", 27), wizard);
    worker->post(command("ping -n 1 127.0.0.1", 24), pinger);
    worker->post(command("ping -n 1 localhost", 28), wizard);
    worker->post(probe(4, 32)); // no owner

    // Removes the running 24 and the queued 24. What stays is 27, 28 and 32, and the 25 posted
    // next goes to the end.
    worker->cancel(pinger);
    worker->post(command("ping -n 1 127.0.0.1", 25), pinger);
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 4, 15000);
    QTest::qWait(300);
    // The running ping of the canceller and its queued one are gone; the
    // others' requests and the canceller's later one are answered in order.
    QCOMPARE(sink.events(), (QList<int> { 27, 28, 32, 25 }));
    QVERIFY(QByteArray::fromStdString(sink.answers[1].GetStringValue(1)).contains("localhost"));

    // A cancel of a sender with nothing pending touches nothing.
    worker->post(probe(4, 32), wizard);
    // The pinger's last request has been answered, so this cancel finds nothing of its own and the
    // wizard's request still has to be answered.
    worker->cancel(pinger);
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 5, 5000);
}

void TestMsgThread::postOnceDoesNotPileUp()
{
    const int refresher = msgThread::newOwner();
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    // Stopped: everything waits, so the refresh rounds meet in the queue.
    QVERIFY(worker->postOnce(probe(4, 32), refresher));
    QVERIFY(worker->postOnce(probe(3, 31), refresher));
    // Same content and same owner as the first request, which is still waiting, so it is refused
    // and false is returned.
    QVERIFY(!worker->postOnce(probe(4, 32), refresher));
    // The content is the same but the owner is another, and that sender needs an answer of its
    // own.
    QVERIFY(worker->postOnce(probe(4, 32), msgThread::newOwner()));
    worker->post(probe(4, 32), refresher); // post itself never coalesces
    worker->start();
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 4, 15000);
    // Two requests by the refresher, one by the other owner and one by plain post make four
    // answers. The refused one leaves no trace.
    QCOMPARE(sink.events(), (QList<int> { 32, 31, 32, 32 }));
    // Once served, the same request is posted again.
    QVERIFY(worker->postOnce(probe(4, 32), refresher));
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 5, 5000);
}

void TestMsgThread::cexitWaitsForRunningCommand()
{
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    worker->post(command("ping -n 3 127.0.0.1", 24));
    QVERIFY(waitForChild(QStringLiteral("ping"), 5000));
    // Queued behind the running ping. It has to be still there after the worker stops.
    worker->post(probe(4, 32));

    QElapsedTimer clock;
    clock.start();
    worker->cexit();
    // Three pings are sent one second apart, so the command takes about two seconds. Returning
    // sooner than one would mean that cexit had not waited for it.
    QVERIFY2(clock.elapsed() > 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(worker->isFinished());
    QVERIFY(diagChildProcesses().isEmpty());
    // The running command was completed and answered; the queued one waits.
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 1, 2000);
    QCOMPARE(sink.events(), QList<int> { 24 });
    QVERIFY(QByteArray::fromStdString(sink.answers[0].GetStringValue(1)).contains("3 packets transmitted"));
    QTest::qWait(200);
    // After the wait there is still one answer, so the queued request was not carried out on the
    // way out.
    QCOMPARE(sink.answers.size(), 1);

    worker->start();
    // The sink still holds the first answer, so the request left in the queue makes it two.
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 2, 5000);
    QCOMPARE(sink.events(), (QList<int> { 24, 32 }));
}

void TestMsgThread::endMarkerAnswerIsObject()
{
    // An unsupported command line is answered with a text that ends with it
    // (trimmed); the trailing space keeps the request's own value a string.
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    worker->start();
    // Add would turn a text that ends in the marker into an object, and the request would then
    // hold no command string.
    worker->post(command("finish!end ", 24));
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), 1, 5000);
    const CVarList &answer = sink.answers[0];
    QCOMPARE(answer.GetIntValue(0), 24);
    // The type of the item decides which getter works: the text is read with GetObjValue, while
    // GetStringValue gives an empty string.
    QCOMPARE(answer.items[1].type, static_cast<int>(VAR_TYPE_OBJ));
    QVERIFY(answer.GetStringValue(1).empty());
    QVERIFY(QByteArray::fromStdString(answer.GetObjValue(1)).endsWith("finish!end"));
}

void TestMsgThread::malformedRequests()
{
    struct malformed
    {
        const char *name;
        CVarList request;
        int event;
        // Whether the answer is expected to carry no text at all.
        bool textEmpty;
    };
    std::vector<malformed> cases;
    // A kind that is missing, of the wrong type or unknown gives event 0 and no text, even if a
    // valid event number follows it.
    cases.push_back({ "empty list", CVarList(), 0, true });
    cases.push_back({ "kind is a string", CVarList().Add("1").Add(24), 0, true });
    cases.push_back({ "kind is a float", CVarList().Add(1.0f).Add(24), 0, true });
    cases.push_back({ "unknown kind", CVarList().Add(9).Add(24), 0, true });
    // The kind is valid but index 2 does not exist, so the event becomes -9999, the value a failed
    // integer read gives.
    cases.push_back({ "command only kind", CVarList().Add(1), -9999, false });
    // The event number is readable here, so the answer goes to 24 although the command is not.
    cases.push_back({ "command is an int", CVarList().Add(1).Add(5).Add(24), 24, false });
    // The probe is still carried out and just its event number is lost. Whether there is text
    // therefore depends on this machine having a hardware address.
    cases.push_back(
        { "answer event is text", CVarList().Add(4).Add("32"), -9999, getMacAddress().isEmpty() });

    const QString logFile = logFolder.path() + "/log.txt";
    // Lines from earlier tests must not satisfy the checks of the log below.
    QFile::remove(logFile);
    infoThread *worker = infoThread::instance();
    answerSink sink(worker);
    for (const malformed &each : cases)
        worker->post(each.request);
    worker->start();
    // Each broken request gets an answer too, so a sender that waits for one is not left hanging,
    // and the worker goes on to the next.
    QTRY_COMPARE_WITH_TIMEOUT(sink.answers.size(), static_cast<int>(cases.size()), 10000);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Answers come in posting order, so the index links an answer to its case.
        const CVarList &answer = sink.answers[static_cast<int>(i)];
        QVERIFY2(answer.GetIntValue(0) == cases[i].event, cases[i].name);
        QVERIFY2(answer.GetStringValue(1).empty() == cases[i].textEmpty, cases[i].name);
    }
    const QByteArray log = readFile(logFile);
    // A failed read of an integer and one of a string each have to leave their message in the log.
    QVERIFY(log.contains("GetIntValue \xe9\x94\x99\xe8\xaf\xaf\xe7\x9a\x84\xe5\x8f\x82\xe6\x95\xb0"));
    QVERIFY(log.contains("GetStringValue \xe9\x94\x99\xe8\xaf\xaf\xe7\x9a\x84\xe5\x8f\x82\xe6\x95\xb0"));
}

void TestMsgThread::tracertWorkerRunsBesideInfoWorker()
{
    tracertThread *tracer = tracertThread::instance();
    infoThread *info = infoThread::instance();
    answerSink traces(tracer);
    answerSink infos(info);
    tracer->start();
    info->start();
    tracer->post(command("tracert 127.0.0.1", 26));
    info->post(command("ping -n 1 127.0.0.1", 24));
    // The order between the two workers is open, so this waits for both lists instead of for one
    // after the other.
    QTRY_VERIFY_WITH_TIMEOUT(traces.answers.size() == 1 && infos.answers.size() == 1, 30000);
    QCOMPARE(traces.events(), QList<int> { 26 });
    QCOMPARE(infos.events(), QList<int> { 24 });
    QVERIFY(QByteArray::fromStdString(traces.answers[0].GetStringValue(1)).contains("127.0.0.1"));
    // Two separate objects with a queue each, so a slow trace does not delay the short requests.
    QVERIFY(tracer != static_cast<msgThread *>(info));
}

QTEST_GUILESS_MAIN(TestMsgThread)
#include "test_msg_thread.moc"
