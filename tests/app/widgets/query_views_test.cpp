#include "app/widgets/query_views.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "app/answers/database.h"

namespace mrimbot {
namespace {

// A result of 1000 rows q0 .. q999 in a grid told of at most 300 at once.
class QueryGrid : public ::testing::Test {
 public:
  static constexpr int Rows = 1000;
  static constexpr int Window = 300;

  void SetUp() override {
    FSettings.Database = FDir.filePath(QStringLiteral("answers.sqlite"));
    const QString Name = UniqueConnectionName(QStringLiteral("fill"));
    QString Error;
    ASSERT_TRUE(OpenDatabase(FSettings, Name, TDatabaseAccess::ReadWrite, Error))
        << Error.toStdString();
    {
      QSqlQuery Q(QSqlDatabase::database(Name, false));
      ASSERT_TRUE(Q.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
      ASSERT_TRUE(Q.exec(QStringLiteral("insert into otvets with recursive n(i) as (select 0 "
                                        "union all select i + 1 from n where i < %1) "
                                        "select 'q' || i, 'a' || i from n")
                             .arg(Rows - 1)));
    }
    CloseDatabase(Name);
    FQuery = std::make_unique<TQuery>(FSettings);
    FQuery->SetSQL(QString::fromLatin1(StartSql));
    ASSERT_TRUE(FQuery->Open());
    FGrid = std::make_unique<TDBGrid>(QStringLiteral("DBGrid2"), nullptr);
    FGrid->resize(300, 200);
    FGrid->Model()->SetMaxShownRows(Window);
    FGrid->SetQuery(FQuery.get());
    FGrid->show();
    Settle();
  }
  void TearDown() override {
    FGrid.reset();
    FQuery.reset();
  }

  void Settle() {
    for (int I = 0; I < 5; ++I) QCoreApplication::processEvents();
    FGrid->Flush();
  }
  TQueryTableModel& Model() { return *FGrid->Model(); }
  int Base() { return Model().FirstShownRow(); }
  QString Shown(int ModelRow) { return Model().index(ModelRow, 0).data().toString(); }
  // The result's row in the grid's top line.
  int TopRow() { return Base() + FGrid->rowAt(0); }
  // Every row told of is the result's row at its place.
  void ExpectWindowIsTheResult() {
    ASSERT_GT(Model().rowCount(), 0);
    EXPECT_LE(Model().rowCount(), Window);
    for (const int R : {0, Model().rowCount() / 2, Model().rowCount() - 1})
      EXPECT_EQ(Shown(R), QStringLiteral("q%1").arg(Base() + R)) << "model row " << R;
  }

  QTemporaryDir FDir;
  TDatabaseSettings FSettings;
  std::unique_ptr<TQuery> FQuery;
  std::unique_ptr<TDBGrid> FGrid;
};

// Wherever navigation takes the current row, the window holds it, marked
// and selected, and shows the rows of the result at their places.
TEST_F(QueryGrid, TheWindowFollowsTheCurrentRow) {
  struct TStep {
    const char* Name;
    void (*Go)(TQuery&);
    int Row;
  } const Steps[] = {
      {"last", [](TQuery& Q) { Q.Last(); }, Rows - 1},
      {"prior", [](TQuery& Q) { Q.Prior(); }, Rows - 2},
      {"middle", [](TQuery& Q) { Q.SetCurrentRow(500); }, 500},
      {"first", [](TQuery& Q) { Q.First(); }, 0},
      {"next", [](TQuery& Q) { Q.Next(); }, 1},
      {"last again", [](TQuery& Q) { Q.Last(); }, Rows - 1},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Name);
    S.Go(*FQuery);
    Settle();
    ASSERT_EQ(FQuery->CurrentRow(), S.Row);
    ExpectWindowIsTheResult();
    const int Shown = S.Row - Base();
    ASSERT_TRUE(Shown >= 0 && Shown < Model().rowCount()) << "base " << Base();
    EXPECT_EQ(Model().headerData(Shown, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    EXPECT_EQ(FGrid->currentIndex().row(), Shown);
  }
  EXPECT_EQ(Base(), Rows - Window);

  // A click on a row of a window that moved makes that row of the result
  // the current one.
  FGrid->setCurrentIndex(Model().index(10, 0));
  EXPECT_EQ(FQuery->CurrentRow(), Rows - Window + 10);
  EXPECT_EQ(FQuery->Value(QStringLiteral("inmess")), QStringLiteral("q%1").arg(Rows - Window + 10));
}

// Scrolling on past the window's end moves it on through the whole result,
// and back past its top to the first row; the rows on screen stay there.
TEST_F(QueryGrid, ScrollingPastEitherEndMovesTheWindow) {
  QScrollBar* Bar = FGrid->verticalScrollBar();
  for (int Step = 0; Step < 100 && Base() + Model().rowCount() < Rows; ++Step) {
    const int Top = TopRow();
    Bar->setValue(Bar->maximum());
    Settle();
    EXPECT_GE(TopRow(), Top);
    ExpectWindowIsTheResult();
  }
  ASSERT_EQ(Base() + Model().rowCount(), Rows);
  ASSERT_GT(Base(), 0);
  for (int Step = 0; Step < 100 && Base() > 0; ++Step) {
    Bar->setValue(Bar->minimum() + 1);
    Settle();
    const int Top = TopRow();
    const int Before = Base();
    Bar->setValue(Bar->minimum());
    Settle();
    EXPECT_LT(Base(), Before);
    EXPECT_EQ(TopRow(), Top - 1);  // one line up, not a window's worth
    ExpectWindowIsTheResult();
  }
  EXPECT_EQ(Base(), 0);
}

}  // namespace
}  // namespace mrimbot
