#pragma once
// Reads a formula list for the math benchmarks: one formula per line, optionally preceded by
// where it came from and a tab ("source<TAB>formula"). Blank lines are skipped.

#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace bench {

struct FormulaLine {
    std::string source; // empty when the line names none
    std::u16string formula;
};

inline std::vector<FormulaLine> readFormulaFile(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    std::vector<FormulaLine> formulas;
    if (!file.open(QIODevice::ReadOnly))
        return formulas;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QString formula = tab < 0 ? line : line.mid(tab + 1);
        formulas.push_back({tab < 0 ? std::string() : line.left(tab).toStdString(),
                            std::u16string(reinterpret_cast<const char16_t*>(formula.utf16()),
                                           std::size_t(formula.size()))});
    }
    return formulas;
}

} // namespace bench
