// What the user types into the login window's password and verification-code
// boxes never reaches the trace lines, while the account box still traces
// its text (which shows that the traces were captured at all).
#include "ui/widgets/cEditBox.h"
#include "ui/windows/login/loginWnd.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

class TestSecretInputs : public QObject
{
    Q_OBJECT
private slots:
    void typedSecretsAreNotTraced()
    {
        loginWnd window;
        window.show();
        cEditBox *account = window.findChild<cEditBox *>("accountBox");
        cEditBox *password = window.findChild<cEditBox *>("passwordBox");
        cEditBox *code = window.findChild<cEditBox *>("codeBox");
        QVERIFY(account && password && code);

        // Standard output goes to a file while the user types.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(capture.handle(), STDOUT_FILENO);
        QTest::keyClicks(account->lineEdit(), "13700137000");
        QTest::keyClicks(password->lineEdit(), "Zq7secret8841");
        QTest::keyClicks(code->lineEdit(), "58203917");
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);

        QFile read(capture.fileName());
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QByteArray traces = read.readAll();
        QVERIFY2(traces.contains("13700137000"), traces.constData());
        for (const QByteArray &secret :
            { QByteArray("Zq7secret"), QByteArray("58203917"), QByteArray("2039") }) {
            QVERIFY2(!traces.contains(secret), secret.constData());
        }
        // Every keystroke still leaves its trace line.
        QVERIFY(traces.count("qxdbg onTextChangedLine str=<hidden>") >= 13 + 8);
    }
};

QTEST_MAIN(TestSecretInputs)
#include "test_secret_inputs.moc"
