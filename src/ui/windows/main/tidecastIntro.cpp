/*
 * Shows a centred title above a text box filled once, at construction, with fixed usage text. The
 * geometry is worked out by hand from the title's font metrics, so a larger title pushes the text
 * box down and shortens it.
 */
#include "ui/windows/main/tidecastIntro.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextEdit>

namespace {
const int kPageW = 810;
const int kPageH = 470;
} // namespace

tidecastIntro::tidecastIntro(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kPageW, kPageH);

    QFont titleFont("Microsoft YaHei");
    titleFont.setPointSize(13);
    m_title = new QLabel(QString::fromUtf8("录屏使用说明"), this);
    m_title->setObjectName("introTitle");
    m_title->setFont(titleFont);
    m_title->adjustSize();
    const QFontMetrics titleMetrics(titleFont);
    // Centres the text by its measured width: 120 pixels of text on the 810 pixel page start at
    // 345.
    m_title->move(kPageW / 2 - titleMetrics.horizontalAdvance(m_title->text()) / 2, 15);

    m_text = new QTextEdit(this);
    m_text->setObjectName("introText");
    m_text->setFont(QFont("Microsoft YaHei"));
    m_text->setStyleSheet("background-color:rgba(0,0,0,0);border:0px;");
    // The title's top, its line height and a gap of 10. A line height of 22 gives 47, which leaves
    // 403 pixels for the text above the bottom margin of 20.
    const int y = 15 + titleMetrics.height() + 10;
    m_text->move(20, y);
    m_text->setFixedSize(kPageW - 40, kPageH - y - 20);
    m_text->setPlainText(instructionsText());
}

QString tidecastIntro::instructionsText()
{
    // clang-format off
    static const char *const lines[] = {
        "1、关于“画质”，画质越高，对计算机硬件性能及网络环境的要求越高，一般情况下，基本画质即符合取证要求。",
        "",
        "2、录制形式：“网站”或“其他”，如果选择“网站”，软件要求用户输入待取证的网址，网址以“www”开头，格式为“www.****.***/"
        "***...”。取证过程中，软件将对该网站的IP地址及服务器路由信息进行检测。如果选“其他”，则不检测网站。",
        "",
        "3、在取证过程中，随时可以在网址输入框内输入任何域名（包括新的取证目标网站域名），并对该域名进行IP地址及服务器路由信息"
        "进行检测。",
        "（1）点击“跳转”，是跳转到对话框内域名所指向的网站。",
        "（2）点击“host文件”，软件自动打开电脑的hosts文件，请对该“hosts记事本”浏览。（建议取证结束前查看）",
        "（3）点击“查看系统进程”，软件自动打开任务管理器，然后分别点击“任务管理器”上方导航栏的“进程”或“详细信息”菜单，拖动右侧"
        "滚动条查看全部程序与进程。（建议取证结束前查看）",
        "（4）点击“ipconfig / all”，软件自动使用ipconfig / "
        "all命令，查看本地电脑IP地址等信息，请拖动右侧滚动条上下浏览。（建议取证结束前查看）",
        "（5）点击“远程网址截屏”菜单，软件服务器将对对话框中输入的域名进行网页截屏取证，以作为录屏取证的补充。",
        "（6）“Ping域名”和“tracert域名”是软件自动使用“ping + 取证目标网站”命令和“tracert + "
        "取证目标网站“命令，对取证目标网站IP地址和取证目标网站服务器的路径信息进行查看。",
        "",
        "4、您取证完成后，可以点击“取证记录”，下载取证的视频内容，查看取证视频是否符合要求。",
        "5、Pelmar网录屏功能采用直播流媒体技术，边录边上传到在公证处监督管理的服务器中。因采用直播流技术进行视频数据采集，受网络"
        "速度、服务器性能、手机硬件等因素影响，证据文件生成过程中可能存在卡顿现象。",
        "6、您应理解并认可，经过Pelmar网取得的证据虽能作为人民法院及仲裁机构认定事实的依据，但并不表明您的主张一定能获得人民法院"
        "或仲裁机构的支持。",
    };
    // clang-format on
    QStringList out;
    // One array entry is one paragraph. Adjacent literals without a comma between them form a
    // single entry, so a lost comma would merge two paragraphs.
    for (const char *line : lines)
        out << QString::fromUtf8(line);
    // Newlines go only between entries, so an empty entry becomes a blank line and the text has no
    // trailing newline.
    return out.join('\n');
}
