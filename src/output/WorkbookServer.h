#pragma once
// The spreadsheet application this platform lacks, as an automation server
// under the class name "Excel.Application" (kExcelProgId): an application
// with workbooks, worksheets, cells, number formats and fonts, held in
// memory. SaveAs writes the workbook as a .xlsx file, with the cells, their
// number formats and fonts and the selected cell; Visible = True opens the
// saved files with the desktop's default program; Quit ends the application,
// and any later call on its objects fails.
//
// Members, by object (names without regard to case):
//   application  Quit, Visible, SheetsInNewWorkbook, WorkBooks
//   workbooks    Add, Count
//   workbook     ActiveSheet, SaveAs(fileName), FullName
//   worksheet    Name, Cells(row, column) (get: the cell; put: its value)
//   cell         Select, NumberFormatLocal, Font, Value
//   font         Name, Size, FontStyle, Underline, Strikethrough, Color, ColorIndex
// A value or call the application cannot take raises EOleError.

// Registers the server under its class name (again: replaces it).
void RegisterWorkbookServer();
