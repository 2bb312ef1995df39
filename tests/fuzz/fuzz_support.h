#ifndef ZORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H
#define ZORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H

// What the fuzz targets share: the model the query and expression targets
// read against, the exceptions the loading entries may let through by
// contract, and a walk over the results' text forms (which print every
// expression and every error position the load made).
//
// Anything else that leaves an entry (std::logic_error, bad_variant_access,
// a sanitizer report) ends the target with a crash, which is the finding.

#include "model/document/document.h"
#include "model/document/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zorvel_fuzz {

/// A model with something of each kind for queries and expressions to name:
/// clocks, bounded and plain integers, arrays, records, functions, channels,
/// a process set with a parameter, locations and a hybrid clock.
inline constexpr const char* fixedModel = R"(
typedef struct { int a; bool b; } pair_t;
typedef int[0,3] small;
const int N = 3;
clock x, y;
hybrid clock h;
int i, j = 1;
small k;
bool flag;
double d = 0.5;
int arr[N];
pair_t rec;
chan c;
broadcast chan go;
urgent chan u;
int twice(int v) { return 2 * v; }
void bump() { i = i + 1; }
process P(const int[0,1] id) {
  int local;
  state idle, busy { x <= 5 }, done;
  commit done;
  init idle;
  trans idle -> busy { guard x >= 1; sync c!; assign i = id, x = 0; },
        busy -> done { sync go?; assign local = twice(local); },
        done -> idle { };
}
process Q() {
  state s0, s1;
  init s0;
  trans s0 -> s1 { select z : int[0,2]; guard k < 3; sync c?; assign k = z; },
        s1 -> s0 { sync go!; assign bump(); };
}
system P, Q;
)";

/// Runs `load`, letting through only what the entries may throw by
/// contract: unsupported constructs, the XML reader's structural failures,
/// and runtime errors of the builders (an unknown scenario).
template <typename Load>
void guarded(Load&& load)
{
    try {
        load();
    } catch (const QUILL::NotSupportedException&) {
    } catch (const QUILL::XMLDocError&) {
    } catch (const QUILL::xpath_corrupt_error&) {
    } catch (const std::runtime_error&) {  // XMLReaderError, library and scenario failures
    }
}

/// Prints the document's declarations, templates and messages.
inline std::size_t walk(const QUILL::Document& document)
{
    std::size_t length = 0;
    for (const QUILL::error_t& e : document.errors)
        length += e.str().size();
    for (const QUILL::error_t& e : document.warnings)
        length += e.str().size();
    length += document.globals.str().size();
    for (const QUILL::template_t& t : document.templates)
        length += t.str().size();
    return length;
}

}  // namespace zorvel_fuzz

#endif
