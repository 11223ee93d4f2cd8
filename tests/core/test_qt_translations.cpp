// Qt's standard buttons and dialogs speak the client's language.
#include "core/qtTranslations.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestQtTranslations : public QObject
{
    Q_OBJECT
private slots:
    void standardButtonsAndFileDialogAreChinese();
};

void TestQtTranslations::standardButtonsAndFileDialogAreChinese()
{
    // Made before the translators are installed, so its "OK" shows that the Chinese texts below
    // come from installQtTranslations() and were not there already.
    QDialogButtonBox before(QDialogButtonBox::Ok);
    QCOMPARE(before.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));

    QVERIFY(installQtTranslations(qApp));

    struct expected
    {
        QDialogButtonBox::StandardButton button;
        const char *text;
    };
    const expected buttons[] = {
        { QDialogButtonBox::Ok, "确定" },
        { QDialogButtonBox::Cancel, "取消" },
        { QDialogButtonBox::Yes, "是" },
        { QDialogButtonBox::No, "否" },
        { QDialogButtonBox::Save, "保存" },
    };
    QDialogButtonBox box;
    for (const expected &each : buttons) {
        box.addButton(each.button);
        // Drops the mnemonic, which may stand in brackets: "保存(&S)" becomes "保存(S)", then "保存".
        QCOMPARE(box.button(each.button)->text().remove('&').remove(QRegularExpression("\\(.*\\)")),
            QString::fromUtf8(each.text));
    }

    // The save dialog as the client opens it (Qt's own, on a bare X server).
    QFileDialog dialog(nullptr, QString(), QDir::homePath());
    // A native dialog has no Qt child widgets, so findChildren() below would have no texts to
    // collect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    for (const QPushButton *button : dialog.findChildren<QPushButton *>())
        texts << button->text();
    // Here the texts are compared whole, with their mnemonics and full-width colons.
    for (const char *expected : { "查找范围：", "文件名称(&N)：", "保存(&S)", "取消" })
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), qPrintable(texts.join('|')));
}

// Widgets need a QApplication, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
