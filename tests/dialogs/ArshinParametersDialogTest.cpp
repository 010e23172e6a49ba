#include "windows/ArshinParametersDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "DialogTestSupport.h"
#include "app/Cp1251.h"
#include "export/ArshinParametersFile.h"

using namespace zr3;

class ArshinParametersDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // What the operator types is what the file then holds, read back by the
  // station's own parser; the lines it does not know stay.
  void writesWhatTheParserReadsBack() {
    test::TempDir dir;
    const auto path = dir / "arshin_params.txt";
    test::WriteFileBytes(path, cp1251::FromUtf8("# заметка\r\nORGANIZATION_WORK=[ООО Альфа]\r\n"
                                                "MI=[Калибратор] MI_TYPENUM=[12345-06] "
                                                "MI_MANUFACTURENUM=[001]\r\n"));
    ArshinParametersDialog d(path);
    QCOMPARE(d.findChild<QLineEdit*>("ORGANIZATION_WORK")->text(), QString("ООО Альфа"));
    auto* table = d.findChild<QTableWidget*>("MI");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QString("001"));

    d.findChild<QLineEdit*>("ORGANIZATION_WORK_CODE")->setText("ВЮА");
    d.findChild<QLineEdit*>("REGISTER_NUMBER_OLD")->setText("40312-11");
    d.findChild<QLineEdit*>("REGISTER_NUMBER_NEW")->setText("61127-17");
    d.findChild<QLineEdit*>("METHODIC_OLD")->setText("МП старая");
    d.findChild<QLineEdit*>("METHODIC_NEW")->setText("МП новая");
    d.findChild<QPlainTextEdit*>("METROLOGIST_LASTNAME")
        ->setPlainText("Иванов И.И.\n\nПетров П.П.\n");
    d.findChild<QPlainTextEdit*>("MIETA_NUMBER")->setPlainText("3.2.ВЮА.0012.2019");
    d.findChild<QPushButton*>("AddInstrument")->click();
    table->setItem(1, 0, new QTableWidgetItem("Термометр"));
    table->setItem(1, 1, new QTableWidgetItem("555-01"));
    table->setItem(1, 3, new QTableWidgetItem("ИНВ-7"));
    const ArshinParameters shown = d.Values();
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const ArshinParameters read = LoadArshinParameters(path);
    QVERIFY(read == shown);
    QCOMPARE(read.metrologists, (std::vector<std::string>{"Иванов И.И.", "Петров П.П."}));
    QCOMPARE(read.instruments.size(), size_t(2));
    QCOMPARE(read.instruments[1].inventoryNumber, std::string("ИНВ-7"));
    const std::string text = cp1251::ToUtf8(test::ReadFileBytes(path));
    QVERIFY(text.rfind("# заметка\r\n", 0) == 0);
  }

  // What the schema would refuse keeps the dialog open and the file as it was.
  void refusesWhatTheSchemaWould() {
    test::TempDir dir;
    const auto path = dir / "arshin_params.txt";
    test::WriteFileBytes(path, "ORGANIZATION_WORK=[A]\r\n");
    ArshinParametersDialog d(path);
    d.show();
    d.findChild<QLineEdit*>("ORGANIZATION_WORK_CODE")->setText("ABC");
    test::MessageCatcher catcher;
    d.accept();
    QTRY_COMPARE(catcher.boxes.size(), size_t(1));
    QVERIFY(catcher.Texts().front().contains("Знак поверителя: одна-три заглавные русские буквы"));
    QVERIFY(d.isVisible());
    QCOMPARE(test::ReadFileBytes(path), std::string("ORGANIZATION_WORK=[A]\r\n"));
  }
};

QTEST_MAIN(ArshinParametersDialogTest)
#include "ArshinParametersDialogTest.moc"
