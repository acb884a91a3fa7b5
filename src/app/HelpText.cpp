/*
 * Holds the usage text printed when help is asked for: the commands, their arguments and the
 * general options.
 */
#include "app/Commands.h"

namespace quillon::app {

// Each call returns the same fixed text. The text itself lists "help", "-h" and "--help" as the
// ways to show it.
QString helpText()
{
    // Adjacent literals join into one compile-time string, and it is not passed through localized,
    // so it appears in English in every interface language. Descriptions are aligned by spaces
    // inside the literal, so a new or renamed command needs its description padded to the same
    // column by hand. Continuation lines of an argument list are indented to sit under the
    // command's first option.
    return QStringLiteral(
        "Quillon turns pictures of documents into editable text.\n"
        "\n"
        "Usage: quillon [FILE...]     open the window (or the running one) and import the files\n"
        "       quillon COMMAND [ARGUMENTS]\n"
        "\n"
        "Commands:\n"
        "  snip [--to markdown|latex]\n"
        "                      snip a screen region in the running Quillon (starting one if\n"
        "                      needed); with --to, recognize it and copy the result. Wayland\n"
        "                      allows no key grab: where neither Plasma nor the portal gives\n"
        "                      Quillon Ctrl+Alt+Shift+O, bind this to a key in the desktop\n"
        "  recognize [--task document|table|formula|chart|spotting]\n"
        "            [--format markdown|latex|csv|html|tsv|docx|odt] [--save]\n"
        "            [-o DIR [--per-page]] FILE...\n"
        "                      recognize images, PDFs and folders and print the text;\n"
        "                      with -o, write each document to one file in DIR, its pages\n"
        "                      in order, or with --per-page each page to a file of its own\n"
        "                      (NAME-01, NAME-02, ...); docx and odt are written by pandoc\n"
        "  library [--search WORDS [--show]]\n"
        "                      list the captures in the library, newest first; with --search,\n"
        "                      those whose title or text holds every word (case and accents\n"
        "                      aside, each word also as the start of a longer one), best\n"
        "                      first; with --show, their text as well\n"
        "  math [--size PT] [--dark] (--png FILE | --svg FILE) (LATEX | --file FILE | -)\n"
        "                      typeset a formula into a PNG or SVG file; the formula is\n"
        "                      given, read from FILE, or read from standard input (-)\n"
        "  engine              show which recognition engine would run now, and why\n"
        "  engine --server URL --model NAME [--api-key-env VARIABLE] [--concurrency N]\n"
        "                      recognize on an OpenAI-compatible model server from now on\n"
        "  help                show this text\n"
        "\n"
        "Options:\n"
        "  -h, --help          show this text\n"
        "  -V, --version       print the version\n"
        "  --snapshot-dir DIR  render nine demonstration screenshots of the window into DIR\n"
        "  --record-clip FILE  render a ten-second demonstration video into FILE (uses ffmpeg)\n");
}

} // namespace quillon::app
