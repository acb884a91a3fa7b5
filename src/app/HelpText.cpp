#include "app/Commands.h"

namespace quillon::app {

QString helpText()
{
    return QStringLiteral(
        "Quillon turns pictures of documents into editable text.\n"
        "\n"
        "Usage: quillon               open the window\n"
        "       quillon COMMAND [ARGUMENTS]\n"
        "\n"
        "Commands:\n"
        "  recognize [--task document|table|formula|chart|spotting]\n"
        "            [--format markdown|latex|csv] [--save] [-o DIR] FILE...\n"
        "                      recognize images, PDFs and folders and print the text\n"
        "  library             list the captures in the library, newest first\n"
        "  math [--size PT] [--dark] (--png FILE | --svg FILE) LATEX\n"
        "                      typeset a formula into a PNG or SVG file\n"
        "  engine              show which recognition engine would run now, and why\n"
        "  help                show this text\n"
        "\n"
        "  --snapshot-dir DIR  render nine demonstration screenshots of the window into DIR\n"
        "  --record-clip FILE  render a ten-second demonstration video into FILE (uses ffmpeg)\n");
}

} // namespace quillon::app
