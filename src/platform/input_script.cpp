/*
 * Turns script text into InputEvents line by line. Each line loses its "#" comment and surrounding
 * blanks. What remains splits into a leading time, a trailing state word and a control name
 * between them, which resolve_control maps. The first bad line stops parsing, and its number and a
 * message are stored in the error record.
 */
#include "platform/input_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Checked before the comment is stripped, so a long comment also fails.
constexpr size_t kMaxLineChars = 1024;

// '\r' counts as blank so CRLF lines parse; '\n' never appears because lines are split on it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && is_blank(s[begin])) ++begin;
    while (end > begin && is_blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

bool fail(InputScriptError* error, int line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
}

// One line without its comment, already trimmed and not empty.
bool parse_line(Platform& platform, const std::string& line, int number, InputEvent* event,
                InputScriptError* error) {
    size_t time_end = 0;
    while (time_end < line.size() && !is_blank(line[time_end])) ++time_end;
    std::string time_text = line.substr(0, time_end);
    char* end = nullptr;
    errno = 0;
    double time = strtod(time_text.c_str(), &end);
    // The whole token must parse: "1.5s" fails because parsing stops before the end, "inf" and
    // "nan" fail isfinite, and negatives fail.
    if (end == time_text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(time) || time < 0)
        return fail(error, number, "bad time '" + time_text + "' (seconds, 0 or more)");

    std::string rest = trim(line.substr(time_end));
    size_t state_begin = rest.size();
    while (state_begin > 0 && !is_blank(rest[state_begin - 1])) --state_begin;
    std::string state = rest.substr(state_begin);
    std::string name = trim(rest.substr(0, state_begin));
    // A line with only two words, such as "1.5 down", leaves the name empty.
    if (name.empty()) return fail(error, number, "missing control name or state (down or up)");
    if (state != "down" && state != "up")
        return fail(error, number, "bad state '" + state + "' (down or up)");

    ControlId control = resolve_control(platform, name.c_str());
    if (control == kNoControl) return fail(error, number, "unknown control '" + name + "'");
    *event = InputEvent{control, state == "down", time};
    return true;
}

}  // namespace

bool parse_input_script(Platform& platform, const std::string& text,
                        std::vector<InputEvent>* events, InputScriptError* error) {
    // Cleared first; on failure it holds the events from lines before the bad one.
    events->clear();
    size_t at = 0;
    // Blank and comment lines are counted too, so error numbers match the text's lines.
    for (int number = 1; at < text.size(); ++number) {
        size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(at, line_end - at);
        // Moving past the text's end stops the loop, so a final newline adds no empty line.
        at = line_end + 1;
        if (line.size() > kMaxLineChars) return fail(error, number, "line too long");
        size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        line = trim(line);
        if (line.empty()) continue;
        InputEvent event;
        if (!parse_line(platform, line, number, &event, error)) return false;
        events->push_back(event);
    }
    return true;
}
