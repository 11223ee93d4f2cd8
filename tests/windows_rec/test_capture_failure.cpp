// A capture or encoding failure reported by the pipeline ends the program's
// event loop with the restart code after its message, in a real process.
#include <QProcess>
#include <QtTest>

class TestCaptureFailure : public QObject
{
    Q_OBJECT
private slots:
    void failureEndsTheLoopWithRestartCode_data();
    void failureEndsTheLoopWithRestartCode();
};

void TestCaptureFailure::failureEndsTheLoopWithRestartCode_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("order");
    QTest::newRow("capture interrupted")
        << "15" << QString::fromUtf8("屏幕捕捉中断，请重登录") << "12 5 21 15";
    QTest::newRow("encoding failed") << "16" << QString::fromUtf8("推流编码失败，屏幕捕捉中断，请重登录")
                                     << "12 5 21 16";
    // Both in a row: one message, one restart.
    QTest::newRow("both") << "15,16" << QString::fromUtf8("屏幕捕捉中断，请重登录") << "12 5 21";
}

void TestCaptureFailure::failureEndsTheLoopWithRestartCode()
{
    QFETCH(QString, events);
    QFETCH(QString, message);
    QFETCH(QString, order);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(PELMAR_BINARY_DIR "/tests/rec_failure_helper"), { events });
    QVERIFY(helper.waitForFinished(30000));
    const QString out = QString::fromUtf8(helper.readAll());
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0, qPrintable(out));

    QVERIFY2(out.contains("rec-helper: wizard shown=1"), qPrintable(out));
    // The message comes after the stop and the wizard's hiding, parented to
    // the recording window; the saved tracert is already gone.
    const QString shown = QString::fromUtf8("rec-helper: message title=信息 text=%1 parent=newNetInfoWnd "
                                            "wizard=0 info=0 tracert=0")
                              .arg(message);
    QVERIFY2(out.contains(shown), qPrintable(out));
    QVERIFY2(out.contains("rec-helper: messages=1\n"), qPrintable(out));
    QVERIFY2(out.contains("rec-helper: events " + order), qPrintable(out));
    QVERIFY2(out.contains("rec-helper: loop ended with 773"), qPrintable(out));
}

QTEST_MAIN(TestCaptureFailure)
#include "test_capture_failure.moc"
