// The company chooser against the simulator: the first list and later ones
// (a dropped current company ends the session before new rows come), the
// size for three and four companies, a reply that arrives while the switch
// question is open, a failed switch that restores the whole previous
// company, and two companies of one name told apart by id.

#include "appctestsupport.h"
#include "corpwnd.h"
#include "modaltipwnd.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

// Takes entries from the simulator's sample companies by id. They come out in the sample data's
// order, not that of ids, and an id with no entry is skipped without an error, so the result can
// be shorter than ids. A non-empty renamed replaces the name of the last id only:
// companies({20001, 20003}, name) renames 20003 and leaves 20001.
QJsonArray companies(const QList<int> &ids, const QString &renamed = QString(), bool logos = true)
{
    QJsonArray out;
    for (const QJsonValue &v : appc::appCentreData().value("companies").toArray()) {
        QJsonObject c = v.toObject();
        if (!ids.contains(c.value("companyId").toInt()))
            continue;
        // With an empty ids the filter above has already skipped the entry, so last() is not
        // reached on an empty list.
        if (!renamed.isEmpty() && c.value("companyId").toInt() == ids.last())
            c.insert("businessEntity", renamed);
        if (!logos)
            c.remove("logoUrl");
        out.append(c);
    }
    return out;
}

// Ids in display order, read from the record stored with each row rather than from its text; a
// comparison with the result checks the order of the rows as well as which ones are there.
QList<int> rowIds(CCorpWnd *w)
{
    QList<int> ids;
    for (int i = 0; i < w->listWidget()->count(); ++i)
        ids << w->listWidget()->item(i)->data(Qt::UserRole).value<CorpInfo>().companyId;
    return ids;
}

// Gives -1 for no selection and also for several selected rows, so a match with a company id
// proves that exactly one row is selected.
int selectedId(CCorpWnd *w)
{
    const QList<QListWidgetItem *> items = w->listWidget()->selectedItems();
    return items.size() == 1 ? items.first()->data(Qt::UserRole).value<CorpInfo>().companyId : -1;
}

// The company the chooser counts as current, which is kept apart from the selected row; the tests
// compare both because a cancelled or failed switch has to bring both back.
int currentId(CCorpWnd *w)
{
    int id = 0;
    QString corpId;
    w->getCurCorp(id, corpId);
    return id;
}

// Answers the switch question once it is open (during the test's next wait).
void answerQuestion(bool accept, std::function<void()> whileOpen = {})
{
    // Call this before the press that opens the question: the timer fires only when an event loop
    // runs, be it the dialog's own or the test's next wait. The arguments are captured by value
    // since this function has returned by then; what whileOpen itself refers to must still exist.
    QTimer::singleShot(0, [accept, whileOpen] {
        CModalTipWnd *ask = nullptr;
        // Polls because the dialog may not be up at the first tick. A failure here leaves only
        // this lambda; the test function itself runs on with the failure recorded.
        QTRY_VERIFY((ask = qobject_cast<CModalTipWnd *>(QApplication::activeModalWidget())) != nullptr);
        QCOMPARE(ask->objectName(), QStringLiteral("changCorpWndFrm"));
        // Runs to its end before the answer is given, so whatever it waits for happens with the
        // question still open.
        if (whileOpen)
            whileOpen();
        if (accept)
            ask->OnOkBtnClicked();
        else
            ask->OnCancelBtnClicked();
    });
}

// The row must exist. visualItemRect gives viewport coordinates, which is why the events go to the
// viewport and not to the list.
void press(CCorpWnd *w, int row)
{
    QListWidget *list = w->listWidget();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// The client sends one list request at a time, and the answer goes to every
// chooser: let a request of an earlier step come back before the data changes.
bool settleListRequests()
{
    // The spy is in place before the request so that no answer is missed. It does not matter
    // whether this request goes out or an earlier one is still running: either way one answer ends
    // the wait. The count is looked at first because wait() only notices signals that come after
    // it starts.
    QSignalSpy replies(CHttpClient::getInstance(), &CHttpClient::GetCorpListSig);
    CHttpClient::getInstance()->HttpGetCorpList(1, 100);
    return replies.count() > 0 || replies.wait(10000);
}

} // namespace

class TestAppcChooser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstFillThenRefresh();
    void droppedCurrentCompanyEndsBeforeNewRows();
    void replyDuringQuestionDropped();
    void failedSwitchRestoresAll();
    void sameNamedCompanies();
    void onlyTheFirstHundred();
    void longNamesShowTooltips();

private:
    CCorpWnd *open(const QList<int> &ids, bool logos = true);
    CloudSimProcess m_sim;
    QWidget m_window;
    // Declared after m_window and so destroyed before it; a window that went first would delete a
    // chooser that is its child, and this pointer would then delete it again.
    std::unique_ptr<CCorpWnd> m_corp;
};

void TestAppcChooser::initTestCase()
{
    QVERIFY2(appc::prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    appc::signIn();
    m_window.resize(600, 400);
    m_window.show();
}

void TestAppcChooser::init()
{
    // The old chooser goes first, so it takes no part in what follows. Then a running request is
    // let finish, and only then is the simulator reset; in another order a late answer with the
    // last test's companies could fill the next test's chooser.
    m_corp.reset();
    QVERIFY(settleListRequests());
    m_sim.reset();
}

// Sets the service's companies, then builds a chooser and waits for its rows; the data has to be
// there first because the chooser gets its list without a request from the test. The wait compares
// row counts, so each id must be in the sample data and given once. Null means failure. m_corp
// keeps the ownership, and the returned pointer is dead after the next reset of m_corp.
CCorpWnd *TestAppcChooser::open(const QList<int> &ids, bool logos)
{
    if (!appc::setLauncherData(m_sim, {{"companies", companies(ids, QString(), logos)}}))
        return nullptr;
    m_corp.reset(new CCorpWnd(&m_window, QStringLiteral("华东智造科技有限公司")));
    const bool shown = QTest::qWaitFor([this, ids] { return m_corp->listWidget()->count() == ids.size(); }, 10000);
    return shown ? m_corp.get() : nullptr;
}

void TestAppcChooser::firstFillThenRefresh()
{
    CCorpWnd *w = open({20001, 20002, 20003, 20004});
    QVERIFY(w);
    QCOMPARE(rowIds(w), (QList<int>{20001, 20002, 20003, 20004}));
    QCOMPARE(currentId(w), 20001);
    QCOMPARE(selectedId(w), 20001);
    // The size for four rows. onlyTheFirstHundred expects the same size for a hundred, so the
    // window does not grow with the rows beyond four.
    QCOMPARE(w->size(), QSize(274, 258));
    // The logos arrive (the first one behind two redirections).
    const QImage placeholder = QIcon(":/Skin/Svg/icn_default_company.svg").pixmap(28, 28).toImage();
    // Each row gets up to 10 seconds of its own. The check is that the icon differs from the
    // placeholder drawn at the same 28 x 28 size.
    for (int row = 0; row < 4; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(w->listWidget()->item(row)->icon().pixmap(28, 28).toImage() != placeholder, 10000);
    w->move(100, 100);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(appc::saveShot(w, "appc_chooser.png"));

    // Refresh: 20002 and 20004 gone, 20005 new, 20003 renamed; three rows take the minimum height.
    QSignalSpy renamed(w, &CCorpWnd::CurCorpNameChanged);
    // The current company 20001 stays in the list under its old name, so this refresh must raise
    // neither signal.
    QSignalSpy expired(w, &CCorpWnd::ExpiredSig);
    QJsonArray next = companies({20001, 20003}, QStringLiteral("滨江门店"));
    // The record of 20002 serves as a template: 20005 gets its own id and name and keeps the other
    // fields.
    QJsonObject extra = companies({20002}).first().toObject();
    extra.insert("companyId", 20005);
    extra.insert("businessEntity", "新加入的企业");
    next.append(extra);
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", next}}));
    // The test sends no request here: hiding and showing the chooser is what brings the new list.
    w->hide();
    w->show();
    QTRY_COMPARE(rowIds(w), (QList<int>{20001, 20003, 20005}));
    QCOMPARE(w->listWidget()->item(1)->text(), QStringLiteral("滨江门店"));
    // The row's text takes the new name while the record behind it keeps the former one. Code that
    // reads businessEntity from a row that is not the current company must expect the earlier
    // name.
    QCOMPARE(w->listWidget()->item(1)->data(Qt::UserRole).value<CorpInfo>().businessEntity,
             QStringLiteral("滨江连锁门店管理有限公司"));
    QCOMPARE(selectedId(w), 20001);
    QCOMPARE(w->height(), 157);
    QCOMPARE(renamed.count(), 0);
    QCOMPARE(expired.count(), 0);

    // The company in use renamed on the service: the title bar hears of it.
    QVERIFY(settleListRequests());
    QJsonArray renamedCurrent = next;
    QJsonObject current = renamedCurrent.at(0).toObject();
    current.insert("businessEntity", "华东智造集团");
    // toObject() gave a copy, so the changed object has to be written back into the array.
    renamedCurrent.replace(0, current);
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", renamedCurrent}}));
    CHttpClient::getInstance()->HttpGetCorpList(1, 100);
    QTRY_COMPARE_WITH_TIMEOUT(renamed.count(), 1, 10000);
    QCOMPARE(renamed.first().first().toString(), QStringLiteral("华东智造集团"));
    QCOMPARE(w->listWidget()->item(0)->text(), QStringLiteral("华东智造集团"));
    QCOMPARE(w->curCorpName(), QStringLiteral("华东智造集团"));
    QCOMPARE(currentId(w), 20001);
}

void TestAppcChooser::droppedCurrentCompanyEndsBeforeNewRows()
{
    CCorpWnd *w = open({20001, 20002});
    QVERIFY(w);
    // No row list can give -1, so this start value tells a handler that never ran from one that
    // found the list empty.
    QList<int> rowsAtExpiry{-1};
    QSignalSpy expired(w, &CCorpWnd::ExpiredSig);
    // The direct call reads the rows at the moment of the signal, before the chooser goes on. The
    // reference to the local list is good as long as w lives, and w is deleted by the reset
    // further down in this function.
    connect(w, &CCorpWnd::ExpiredSig, this, [w, &rowsAtExpiry] { rowsAtExpiry = rowIds(w); });
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", companies({20002, 20003})}}));
    CHttpClient::getInstance()->HttpGetCorpList(1, 100);
    QTRY_COMPARE_WITH_TIMEOUT(expired.count(), 1, 10000);
    // At the signal 20001 is already removed and 20003 not yet added, which leaves only the
    // company that both lists share.
    QCOMPARE(rowsAtExpiry, QList<int>{20002});

    // An empty list ends the session at once, also on the very first reply.
    QVERIFY(settleListRequests());
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", QJsonArray()}}));
    m_corp.reset(new CCorpWnd(&m_window, QStringLiteral("华东智造科技有限公司")));
    QSignalSpy first(m_corp.get(), &CCorpWnd::ExpiredSig);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
    QCOMPARE(m_corp->listWidget()->count(), 0);
}

void TestAppcChooser::replyDuringQuestionDropped()
{
    CCorpWnd *w = open({20001, 20002, 20003});
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Showing the chooser can start a list request. If it were still running, the request made
    // during the question would not be sent, and the answer could carry the old three companies.
    QVERIFY(settleListRequests());
    QSignalSpy changed(w, &CCorpWnd::CorpChangedSIG);
    QSignalSpy replies(CHttpClient::getInstance(), &CHttpClient::GetCorpListSig);
    answerQuestion(false, [this, &replies] {
        QVERIFY(appc::setLauncherData(m_sim, {{"companies", companies({20001, 20002})}}));
        CHttpClient::getInstance()->HttpGetCorpList(1, 100);
        // Holds the question open until the answer is in; without this wait the cancel could come
        // first and the test would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(replies.count() >= 1, 10000);
    });
    press(w, 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(changed.count(), 0);
    // The reply that came while the question was open changed nothing.
    QCOMPARE(rowIds(w), (QList<int>{20001, 20002, 20003}));
    QCOMPARE(currentId(w), 20001);
    // The press landed on row 1 (20002), so after the cancel the selection has to return to row 0.
    QCOMPARE(selectedId(w), 20001);
}

void TestAppcChooser::failedSwitchRestoresAll()
{
    CCorpWnd *w = open({20001, 20002, 20003, 20004});
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The service refuses the switch; the main window's part is played here.
    QVERIFY(m_sim.fail({{"path", "/api/user/member/company/swith"}, {"code", "10001"}, {"msg", "企业不存在"}}));
    QSignalSpy switched(CHttpClient::getInstance(), &CHttpClient::ChangedCorpSig);
    QSignalSpy changed(w, &CCorpWnd::CorpChangedSIG);
    answerQuestion(true);
    press(w, 3);
    // The chooser switches before the service has answered: the signal is out, the window hidden
    // and the id and corpId are those of row 3, all ahead of the refusal awaited below.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("滨江连锁门店管理有限公司"));
    QVERIFY(!w->isVisible());
    int id = 0;
    QString corpId;
    w->getCurCorp(id, corpId);
    QCOMPARE(id, 20004);
    QCOMPARE(corpId, QStringLiteral("corp-20004"));
    QTRY_COMPARE_WITH_TIMEOUT(switched.count(), 1, 10000);
    // ChangedCorpSig also comes for a refused switch and carries the raw reply, so a receiver has
    // to look at the code in it.
    QVERIFY(switched.first().first().toByteArray().contains("10001"));
    // The chooser does not go back by itself on a refusal; whoever handles the reply calls this.
    // It restores id, corpId, name and selection together.
    QVERIFY(w->restorePreviousCorp());
    w->getCurCorp(id, corpId);
    QCOMPARE(id, 20001);
    QCOMPARE(corpId, QStringLiteral("corp-20001"));
    QCOMPARE(w->curCorpName(), QStringLiteral("华东智造科技有限公司"));
    QCOMPARE(selectedId(w), 20001);
    // The previous company can be restored once per switch; a second call finds none and reports
    // false.
    QVERIFY(!w->restorePreviousCorp());

    // Pressing the current company closes the chooser and switches nothing.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    press(w, 0);
    QVERIFY(!w->isVisible());
    // Still the one signal from the refused switch above.
    QCOMPARE(changed.count(), 1);
}

void TestAppcChooser::sameNamedCompanies()
{
    // Without logos from the service: the broadcast below is the only picture.
    CCorpWnd *w = open({20001, 20003, 20004}, false);
    QVERIFY(w);
    QSignalSpy changed(w, &CCorpWnd::CorpChangedSIG);
    QSignalSpy switched(CHttpClient::getInstance(), &CHttpClient::ChangedCorpSig);
    // Switching by id asks no question, so none is answered here. The signal, the current id and
    // the selection have all changed when the call returns; only the service's reply is waited
    // for.
    w->switchToCorp(20004);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(currentId(w), 20004);
    QCOMPARE(selectedId(w), 20004);
    QTRY_COMPARE_WITH_TIMEOUT(switched.count(), 1, 10000);
    QVERIFY(switched.first().first().toByteArray().contains("corp-20004"));
    // By name: the first of the two.
    w->switchToCorp(QStringLiteral("滨江连锁门店管理有限公司"));
    QCOMPARE(currentId(w), 20003);
    w->switchToCorp(20003);
    // Two signals stand for 20004 and then, by name, 20003. The last call names the company
    // already in use and adds none.
    QCOMPARE(changed.count(), 2);

    // A logo reaches only the company that asked for it.
    QPixmap red(28, 28);
    red.fill(Qt::red);
    // Plays the client's broadcast by hand. The first picture carries the key made from the id
    // 20004, the second only the name that 20003 and 20004 share; a match by name would colour
    // both rows.
    emit CHttpClient::getInstance()->GetPicContentSig(red, CCorpWnd::logoPictureName(20004));
    emit CHttpClient::getInstance()->GetPicContentSig(red, QStringLiteral("滨江连锁门店管理有限公司"));
    const auto centre = [w](int row) {
        return w->listWidget()->item(row)->icon().pixmap(28, 28).toImage().pixelColor(14, 14);
    };
    // Rows follow the list 20001, 20003, 20004, so row 2 is the company addressed and row 1 its
    // namesake.
    QCOMPARE(centre(2), QColor(Qt::red));
    QVERIFY(centre(1) != QColor(Qt::red));

    // Signed in with the second of the two: the first list picks it by the session's company.
    QVERIFY(settleListRequests());
    // The name given to the new chooser fits two rows and would by itself lead to 20003, the first
    // of them; only the session's company id can decide for 20004.
    CGlobalParam::g_TokenInfo.companyId = 20004;
    m_corp.reset(new CCorpWnd(&m_window, QStringLiteral("滨江连锁门店管理有限公司")));
    QTRY_COMPARE_WITH_TIMEOUT(m_corp->listWidget()->count(), 3, 10000);
    // Put back before the checks, which leave the function when they fail, so that later tests do
    // not start with 20004.
    CGlobalParam::g_TokenInfo.companyId = 20001;
    QCOMPARE(currentId(m_corp.get()), 20004);
    QCOMPARE(selectedId(m_corp.get()), 20004);
}

void TestAppcChooser::onlyTheFirstHundred()
{
    QJsonArray many;
    // One company more than the chooser takes: ids 30000 to 30100, of which 100 rows are expected.
    for (int i = 0; i < 101; ++i)
        many.append(QJsonObject{{"companyId", 30000 + i}, {"corpId", QStringLiteral("corp-%1").arg(30000 + i)},
                                {"businessEntity", QStringLiteral("企业%1").arg(i)}, {"isDefaultEnv", 0},
                                {"auditStatus", 1}, {"userType", 2}});
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", many}}));
    m_corp.reset(new CCorpWnd(&m_window, QStringLiteral("企业7")));
    QTRY_COMPARE_WITH_TIMEOUT(m_corp->listWidget()->count(), 100, 10000);
    // The session's company 20001 is not among these, so the current company is found by the name,
    // and entry 7 has the id 30000 + 7.
    QCOMPARE(currentId(m_corp.get()), 30007);
    QCOMPARE(m_corp->size(), QSize(274, 258));
}

void TestAppcChooser::longNamesShowTooltips()
{
    const QString longName = QStringLiteral("长江三角洲区域一体化智慧园区运营管理服务股份有限公司");
    QJsonArray two{QJsonObject{{"companyId", 20001}, {"corpId", "corp-20001"}, {"businessEntity", "华东智造科技有限公司"}},
                   QJsonObject{{"companyId", 20002}, {"corpId", "corp-20002"}, {"businessEntity", longName}}};
    QVERIFY(appc::setLauncherData(m_sim, {{"companies", two}}));
    m_corp.reset(new CCorpWnd(&m_window, QStringLiteral("华东智造科技有限公司")));
    QTRY_COMPARE_WITH_TIMEOUT(m_corp->listWidget()->count(), 2, 10000);
    m_corp->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_corp.get()));
    QListWidget *list = m_corp->listWidget();
    // Sends the hover event straight to the viewport, so the result does not depend on where the
    // real mouse pointer is.
    const auto hover = [list](int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHoverEvent move(QEvent::HoverMove, at, at);
        return QApplication::sendEvent(list->viewport(), &move);
    };
    // Makes sure of the test's own condition: with another font the name could fit the 180 pixels,
    // and a missing tooltip would then be right. The check before the second hover does the same
    // for the short name.
    QVERIFY(QFontMetrics(list->item(1)->font()).horizontalAdvance(longName) > 180);
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longName);
    QVERIFY(QFontMetrics(list->item(0)->font()).horizontalAdvance(list->item(0)->text()) <= 180);
    hover(0);
    // A tooltip may linger for a moment after it is told to hide, hence the wait.
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(TestAppcChooser)
#include "tst_appc_chooser.moc"
