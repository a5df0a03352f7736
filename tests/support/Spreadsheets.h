#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// An XML spreadsheet in the shape LibreOffice Calc 7.4 saves as "XML
// Spreadsheet 2003": UTF-8, no layout blanks, the workbook's namespaces, the
// settings and styles it always writes, an ss:-prefixed worksheet holding
// the given rows (Row elements as Calc writes them), then the sheet's options.
inline QByteArray LibreOfficeSpreadsheet(const QString &rows)
{
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>"
                "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
                " xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\""
                " xmlns:html=\"http://www.w3.org/TR/REC-html40\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
                " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\""
                " xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\""
                " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\"><Colors><Color><Index>3</Index>"
                "<RGB>#c0c0c0</RGB></Color></Colors></OfficeDocumentSettings>"
                "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"><WindowHeight>9000</WindowHeight>"
                "<WindowWidth>13860</WindowWidth><WindowTopX>240</WindowTopX><WindowTopY>75</WindowTopY>"
                "<ProtectStructure>False</ProtectStructure><ProtectWindows>False</ProtectWindows></ExcelWorkbook>"
                "<Styles><Style ss:ID=\"Default\" ss:Name=\"Default\"/><Style ss:ID=\"Result\" ss:Name=\"Result\">"
                "<Font ss:Bold=\"1\" ss:Italic=\"1\" ss:Underline=\"Single\"/></Style><Style ss:ID=\"co1\"/>"
                "<Style ss:ID=\"ta1\"/></Styles>"
                "<ss:Worksheet ss:Name=\"台帳\"><Table ss:StyleID=\"ta1\"><Column ss:Span=\"14\" ss:Width=\"64.0063\"/>")
            + rows + QStringLiteral("</Table><x:WorksheetOptions/></ss:Worksheet></Workbook>"))
        .toUtf8();
}

// A row as Calc writes it; `cells` are its Cell elements.
inline QString CalcRow(const QString &cells, int index = 0)
{
    const QString at = index > 0 ? QStringLiteral(" ss:Index=\"%1\"").arg(index) : QString();
    return QStringLiteral("<Row%1 ss:Height=\"12.8126\">%2</Row>").arg(at, cells);
}

// A cell holding a string, as Calc writes it.
inline QString CalcCell(const QString &value, const QString &attributes = {})
{
    return QStringLiteral("<Cell%1><Data ss:Type=\"String\">%2</Data></Cell>")
        .arg(attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes, value);
}

} // namespace testsupport
