// The launcher's pages at 1366 x 768 draw every fixed text whole: the
// sign-in window (both tabs), the workbench after sign-in with the demo
// company's applications, and the update prompt. Texts that are data and
// shortened on purpose (with the whole text as tool tip) are named per page.
// Building the pages logs no style-sheet warning.

#include "mainframetestsupport.h"
#include "mftestsupport.h"

#include "curverwnd.h"
#include "loginwnd.h"
#include "mainforceupwnd.h"
#include "newversionwnd.h"
#include "testskip.h"
#include "textfit.h"
#include "uifont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

using namespace mfwin;

class TestMfTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void combosAndTabsCount();
    void labelHeightsCount();
    void edgesCutCount();
    void menusCount();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<QTemporaryDir> m_home;
    textfit::SheetWarnings m_warnings;
};

void TestMfTextFit::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(!UiFont_Install().isEmpty(), "needs a CJK font (apt-get install fonts-noto-cjk)");
    m_home.reset(mftest::isolateHome());
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
}

// page: builds the page, shows it and returns its window once it settled.
using PageMaker = std::function<QWidget *(QList<std::shared_ptr<QWidget>> &keep)>;
Q_DECLARE_METATYPE(PageMaker)


// The version both update windows offer: a notes text of two lines and a size.
static versionInfo offeredVersion()
{
    versionInfo v;
    v.strVerCode = QStringLiteral("3.2.1.9");
    v.strUpContent = QStringLiteral("1. 新增告警图片查看\n2. 修复回放日历显示问题");
    v.nFileSize = 24 * 1024 * 1024;
    return v;
}

// The workbench after sign-in with the demo company's applications, its
// company name longer than its room.
static QWidget *workbench(QList<std::shared_ptr<QWidget>> &keep)
{
    signIn();
    CGlobalParam::g_UserInfo.businessEntity = QStringLiteral("华东智造科技有限公司长三角区域智慧园区运营管理中心");
    auto frame = std::make_shared<MainFrame>();
    keep << frame;
    frame->readLocaVerInfo();
    frame->setGeometry(0, 0, 1366, 768);
    frame->InitCtrl();
    frame->show();
    frame->setGeometry(0, 0, 1366, 768);
    if (!QTest::qWaitFor([&] { return !frame->appItems().isEmpty(); }, 15000))
        return nullptr;
    frame->findChild<QTabWidget *>(QStringLiteral("appTabWidget"))->setCurrentIndex(0);
    return frame.get();
}

void TestMfTextFit::pages_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QStringList>("elided");

    QTest::newRow("sign-in, QR code") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        auto login = std::make_shared<CLoginWnd>();
        keep << login;
        login->setLocVer(QStringLiteral("3.2.1.8"));
        login->setCustomInf(QString(), QString());
        login->readLocPrxy();
        login->show();
        return login.get();
    }) << QStringList();
    QTest::newRow("sign-in, account") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        auto login = std::make_shared<CLoginWnd>();
        keep << login;
        login->setLocVer(QStringLiteral("3.2.1.8"));
        login->setCustomInf(QString(), QString());
        login->readLocPrxy();
        login->show();
        login->findChild<QCheckBox *>(QStringLiteral("loginTypeBtn"))->click();
        return login.get();
    }) << QStringList();
    // The company name is data: elided at the right, whole in the tool tip.
    QTest::newRow("workbench") << PageMaker(&workbench) << QStringList{};
    // The two menus of the title bar, open over the workbench: the main menu
    // ("关于", "退出") and the company chooser.
    QTest::newRow("main menu") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        QWidget *frame = workbench(keep);
        if (!frame)
            return nullptr;
        frame->findChild<QPushButton *>(QStringLiteral("sysBtn"))->click();
        QWidget *menu = nullptr;
        for (QWidget *w : frame->findChildren<QWidget *>())
            if (w->inherits("CSysCenWnd") && w->isVisible())
                menu = w;
        return menu;
    }) << QStringList{};
    QTest::newRow("company menu") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        QWidget *frame = workbench(keep);
        if (!frame)
            return nullptr;
        frame->findChild<QPushButton *>(QStringLiteral("corpBtn"))->click();
        QWidget *menu = nullptr;
        for (QWidget *w : frame->findChildren<QWidget *>())
            if (w->inherits("CCorpWnd") && w->isVisible())
                menu = w;
        auto *list = menu ? menu->findChild<QListWidget *>() : nullptr;
        if (!list || !QTest::qWaitFor([list] { return list->count() > 0; }, 15000))
            return nullptr;
        QTest::qWait(100); // the rows' layout
        return menu;
    }) << QStringList{};
    QTest::newRow("update prompt") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        auto behind = std::make_shared<QWidget>();
        behind->setGeometry(0, 0, 1366, 768);
        behind->show();
        keep << behind;
        auto prompt = std::make_shared<CNewVersionWnd>(behind.get());
        keep.prepend(prompt); // deleted before its parent
        const versionInfo v = offeredVersion();
        prompt->setNewVerInfo({v}, {}, QStringLiteral("视频监控"), 1);
        prompt->setGeometry(0, 0, 1366, 768);
        prompt->show();
        return prompt.get();
    }) << QStringList();
    // About, as the menu opens it over the main window.
    QTest::newRow("about") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        auto about = std::make_shared<CCurVerWnd>();
        keep << about;
        about->setCurVer(QStringLiteral("3.2.1.8"));
        about->setCurState(1);
        about->setGeometry(0, 0, 1366, 768);
        about->show();
        return about.get();
    }) << QStringList();
    QTest::newRow("forced update") << PageMaker([](QList<std::shared_ptr<QWidget>> &keep) -> QWidget * {
        auto forced = std::make_shared<MainForceUpWnd>();
        keep << forced;
        const versionInfo v = offeredVersion();
        forced->setVerInfo({{0, v}}, 0, 0, 1);
        forced->setGeometry(0, 0, 1366, 768);
        forced->show();
        return forced.get();
    }) << QStringList();
}

void TestMfTextFit::pages()
{
    QFETCH(PageMaker, make);
    QFETCH(QStringList, elided);
    textfit::SheetWarnings::seen().clear();
    QList<std::shared_ptr<QWidget>> keep;
    QWidget *page = make(keep);
    QVERIFY2(page, "the page did not settle");
    QVERIFY(QTest::qWaitForWindowExposed(page));
    QTest::qWait(50); // layouts that follow a show
    const QStringList cuts = textfit::cutTexts(page, QSet<QString>(elided.begin(), elided.end()));
    for (const QString &cut : cuts)
        qWarning("cut: %s", qPrintable(cut));
    QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 texts cut, the first: ").arg(cuts.size()) + cuts.value(0)));
    QStringList warnings = textfit::SheetWarnings::seen();
    const int count = warnings.size();
    warnings.removeDuplicates();
    QVERIFY2(warnings.isEmpty(), qPrintable(QStringLiteral("%1 style-sheet warnings:\n").arg(count) + warnings.join('\n')));
    while (!keep.isEmpty())
        keep.takeFirst().reset();
}

// The check sees what combo boxes and tab bars cut, as it sees labels.
void TestMfTextFit::combosAndTabsCount()
{
    QWidget window;
    auto *combo = new QComboBox(&window);
    combo->addItem(QStringLiteral("华东智造科技有限公司"));
    combo->setGeometry(10, 10, 60, 28);
    auto *tabs = new QTabBar(&window);
    tabs->setExpanding(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab{width:30px;}"));
    tabs->addTab(QStringLiteral("视频监控应用"));
    tabs->setGeometry(10, 50, 200, 30);
    window.resize(300, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList cuts = textfit::cutTexts(&window);
    QVERIFY2(cuts.size() == 2, qPrintable(cuts.join('\n')));
    combo->setFixedWidth(300);
    tabs->setStyleSheet(QString());
    window.resize(400, 100);
    tabs->adjustSize();
    QTRY_VERIFY2(textfit::cutTexts(&window).isEmpty(), qPrintable(textfit::cutTexts(&window).join('\n')));
}

// A line cut at its label's top or bottom edge, and the lines of two labels
// one over the other with no room between them, count as cut.
void TestMfTextFit::labelHeightsCount()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel{font:14px \"Microsoft YaHei\";}"));
    auto *low = new QLabel(QStringLiteral("抓图保存路径"), &window);
    low->setGeometry(10, 10, 120, 10);
    auto *heading = new QLabel(QStringLiteral("本地设置"), &window);
    heading->setGeometry(200, 10, 120, 19);
    auto *first = new QLabel(QStringLiteral("录像保存路径"), &window);
    first->setGeometry(200, 28, 120, 19);
    window.resize(400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList cuts = textfit::cutTexts(&window);
    QVERIFY2(cuts.size() == 2, qPrintable(cuts.join('\n')));
    QVERIFY2(cuts.filter(QStringLiteral("抓图保存路径")).size() == 1, qPrintable(cuts.join('\n')));
    QVERIFY2(cuts.filter(QStringLiteral("本地设置")).size() == 1, qPrintable(cuts.join('\n')));
    // Room enough: a line of its own height, a line's gap between them.
    low->setGeometry(10, 10, 120, 22);
    first->move(200, 10 + 19 + 8);
    cuts = textfit::cutTexts(&window);
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join('\n')));
}

// Texts that the edge of their frame cuts off count, a label's lines and a
// button alike; content scrolled out of a scroll area's view does not.
void TestMfTextFit::edgesCutCount()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel,QCheckBox{font:14px \"Microsoft YaHei\";}"));
    auto *frame = new QFrame(&window);
    frame->setGeometry(10, 10, 300, 40);
    auto *top = new QLabel(QStringLiteral("一楼大厅"), frame);
    top->setGeometry(10, -8, 200, 22);
    auto *bottom = new QCheckBox(QStringLiteral("全选"), frame);
    bottom->setGeometry(10, 30, 200, 20);
    auto *whole = new QLabel(QStringLiteral("开始时间"), frame);
    whole->setGeometry(220, 9, 70, 22);
    auto *area = new QScrollArea(&window);
    area->setGeometry(10, 60, 300, 30);
    auto *content = new QWidget;
    content->resize(300, 100);
    (new QLabel(QStringLiteral("09:00:00"), content))->setGeometry(10, 20, 100, 22);
    area->setWidget(content);
    window.resize(400, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList cuts = textfit::cutTexts(&window);
    QVERIFY2(cuts.size() == 2, qPrintable(cuts.join('\n')));
    QVERIFY2(cuts.filter(QStringLiteral("一楼大厅")).size() == 1, qPrintable(cuts.join('\n')));
    QVERIFY2(cuts.filter(QStringLiteral("全选")).size() == 1, qPrintable(cuts.join('\n')));
    top->move(10, 9);
    bottom->move(80, 9);
    cuts = textfit::cutTexts(&window);
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join('\n')));
}

// An open menu's entries count: one cut by a fixed width, one run to the
// menu's edge; the same entries with room are whole.
void TestMfTextFit::menusCount()
{
    QMenu menu;
    menu.addAction(QStringLiteral("全部标记为已读"));
    menu.addAction(QStringLiteral("删除"));
    const auto cutsOf = [&menu](const QString &sheet) -> QStringList {
        menu.setStyleSheet(sheet);
        QStringList cuts;
        if (!textfit::openMenuCuts([&menu] { menu.popup(QPoint(100, 100)); }, &cuts))
            cuts << QStringLiteral("no menu");
        if (!QTest::qWaitFor([&menu] { return !menu.isVisible(); }))
            cuts << QStringLiteral("the menu stayed open");
        return cuts;
    };
    QStringList cuts = cutsOf(QStringLiteral("QMenu::item{font:14px;width:60px;max-width:60px;padding:0 8px;}"));
    QVERIFY2(cuts.size() == 1 && cuts.first().contains(QStringLiteral("全部标记为已读")), qPrintable(cuts.join('\n')));
    cuts = cutsOf(QStringLiteral("QMenu::item{font:14px;width:98px;padding:4px 0 4px 20px;}"));
    QVERIFY2(cuts.filter(QStringLiteral("全部标记为已读")).size() == 1, qPrintable(cuts.join('\n')));
    cuts = cutsOf(QStringLiteral("QMenu::item{font:14px;padding:4px 20px;}"));
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join('\n')));
}

QTEST_MAIN(TestMfTextFit)
#include "tst_mf_textfit.moc"
