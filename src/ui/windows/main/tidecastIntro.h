#pragma once

#include <QWidget>

class QLabel;
class QTextEdit;

// The instructions page of the capture shell: a title and the usage text.
class tidecastIntro : public QWidget
{
    Q_OBJECT
public:
    explicit tidecastIntro(QWidget *parent = nullptr);

    // The usage text, lines separated by "\n".
    static QString instructionsText();

private:
    QLabel *m_title = nullptr;
    QTextEdit *m_text = nullptr;
};
