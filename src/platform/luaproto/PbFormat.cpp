// The format characters of buffer:pack and slice:unpack (also pb.pack and
// pb.unpack given a format): one wire value per character, plus the cursor
// moves of unpack and the nested lengths of pack.
#include <cstring>
#include <vector>

#include "luaproto/PbInternal.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

// Runs a format string one character at a time, in two directions. Packing checks the Lua argument
// a character calls for and appends its bytes to a string; unpacking reads bytes at the cursor of
// a slice's current view, pushes a value and moves the cursor. In both, arg steps on only for
// characters that use an argument. A bad argument, bad bytes or an unknown character raises a Lua
// error, with the work of the earlier characters already done.
int64_t ArgInteger(lua_State* L, int arg) { return PbCheckInt64(L, arg); }

double ArgNumber(lua_State* L, int arg) { return luaL_checknumber(L, arg); }

}  // namespace

void PbPackFormat(lua_State* L, std::string& out, const char* fmt, int arg) {
  std::vector<size_t> open;  // starts of the bodies of "(" not yet closed
  for (const char* c = fmt; *c; ++c) {
    switch (*c) {
      // Signed and unsigned 64-bit values have the same bytes, so these letters differ only in how
      // unpack reads them back.
      case 'v': case 'I': case 'U': AppendVarint(out, static_cast<uint64_t>(ArgInteger(L, arg++))); break;
      // Sign-extended, so -1 takes ten bytes here but five under 'u', which keeps the low 32 bits:
      // 0xFFFFFFFF.
      case 'i': AppendVarint(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ArgInteger(L, arg++))))); break;
      case 'u': AppendVarint(out, static_cast<uint32_t>(ArgInteger(L, arg++))); break;
      case 'j': AppendVarint(out, ZigZag32(static_cast<int32_t>(ArgInteger(L, arg++)))); break;
      case 'J': AppendVarint(out, ZigZag64(ArgInteger(L, arg++))); break;
      case 'b':
        // A missing argument raises, while an explicit nil packs 0. Lua truth applies, so the
        // number 0 packs 1.
        luaL_checkany(L, arg);
        AppendVarint(out, lua_toboolean(L, arg++) ? 1 : 0);
        break;
      case 'd': case 'x': case 'y': AppendFixed32(out, static_cast<uint32_t>(ArgInteger(L, arg++))); break;
      case 'q': case 'X': case 'Y': AppendFixed64(out, static_cast<uint64_t>(ArgInteger(L, arg++))); break;
      case 'f': {
        float x = static_cast<float>(ArgNumber(L, arg++));
        uint32_t b;
        std::memcpy(&b, &x, 4);
        AppendFixed32(out, b);
        break;
      }
      case 'F': {
        double x = ArgNumber(L, arg++);
        uint64_t b;
        std::memcpy(&b, &x, 8);
        AppendFixed64(out, b);
        break;
      }
      case 's': case 'c': {
        size_t n;
        const char* s = luaL_checklstring(L, arg++, &n);
        if (*c == 's') AppendVarint(out, n);
        out.append(s, n);
        break;
      }
      case '(': open.push_back(out.size()); break;
      case ')':
        if (open.empty()) luaL_error(L, "unbalanced ')' in format");
        // Bodies close innermost first, so a length inserted at one start lies after the starts
        // still open and leaves them valid.
        InsertLength(out, open.back());
        open.pop_back();
        break;
      case '#': {
        // The offset counts the bytes before the covered ones (#b when the
        // body began); negative counts from the end.
        int64_t off = ArgInteger(L, arg++);
        int64_t size = static_cast<int64_t>(out.size());
        // With 10 bytes written, -3 becomes 7 and the last three bytes are covered; an offset
        // equal to the size covers none.
        if (off < 0) off += size;
        if (off < 0 || off > size) luaL_argerror(L, arg - 1, "offset out of range");
        InsertLength(out, static_cast<size_t>(off));
        break;
      }
      case ' ': break;
      default: luaL_error(L, "invalid format character '%c'", *c);
    }
  }
  if (!open.empty()) luaL_error(L, "unbalanced '(' in format");
}

int PbUnpackFormat(lua_State* L, PbSlice& slice, const char* fmt, int arg) {
  PbSlice::View& v = slice.top();
  const PbInt64Mode mode = PbCurrent(L).options.int64;
  int pushed = 0;
  for (const char* c = fmt; *c; ++c) {
    luaL_checkstack(L, 2, "too many values to unpack");
    // A new reader for each character, bounded by the view's end rather than the data's, so a
    // value cannot run past the view.
    WireReader r(slice.data.data() + v.pos, v.end - v.pos);
    const uint8_t* start = r.p;
    uint64_t u = 0;
    uint32_t u32 = 0;
    bool ok = true;
    switch (*c) {
      case 'v': case 'i': case 'j': case 'u': case 'I': case 'J': case 'U': case 'b': ok = r.varint(u); break;
      case 'd': case 'x': case 'y': case 'f': ok = r.fixed32(u32); break;
      case 'q': case 'X': case 'Y': case 'F': ok = r.fixed64(u); break;
      default: break;
    }
    if (!ok) luaL_error(L, "invalid bytes for format '%c' at offset %d", *c, static_cast<int>(v.pos - v.start) + 1);
    switch (*c) {
      // Sixty-four one bits mean 2^64 - 1 here and -1 under 'I'.
      case 'v': case 'U': case 'q': case 'X': PbPushInt64(L, u, true, mode); break;
      case 'I': case 'Y': PbPushInt64(L, u, false, mode); break;
      case 'J': PbPushInt64(L, static_cast<uint64_t>(UnZigZag64(u)), false, mode); break;
      case 'i': lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(u))); break;
      case 'u': lua_pushnumber(L, static_cast<uint32_t>(u)); break;
      case 'j': lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(u))); break;
      case 'b': lua_pushboolean(L, u != 0); break;
      case 'd': case 'x': lua_pushnumber(L, u32); break;
      case 'y': lua_pushnumber(L, static_cast<int32_t>(u32)); break;
      case 'f': {
        float x;
        std::memcpy(&x, &u32, 4);
        lua_pushnumber(L, x);
        break;
      }
      case 'F': {
        double x;
        std::memcpy(&x, &u, 8);
        lua_pushnumber(L, x);
        break;
      }
      case 's': {
        const uint8_t* p = nullptr;
        size_t n = 0;
        if (!r.bytes(p, n))
          luaL_error(L, "invalid bytes for format 's' at offset %d", static_cast<int>(v.pos - v.start) + 1);
        lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
        break;
      }
      case 'c': {
        int64_t n = ArgInteger(L, arg++);
        if (n < 0 || static_cast<uint64_t>(n) > r.left())
          luaL_error(L, "invalid bytes for format 'c' at offset %d", static_cast<int>(v.pos - v.start) + 1);
        lua_pushlstring(L, reinterpret_cast<const char*>(r.p), static_cast<size_t>(n));
        r.skip(static_cast<size_t>(n));
        break;
      }
      case '@': lua_pushnumber(L, static_cast<double>(v.pos - v.start + 1)); break;
      case '*': case '+': {
        int64_t n = ArgInteger(L, arg++);
        // '*' is absolute and counts from 1, '+' is relative and may be negative: in a view
        // starting at 10 with the cursor at 14, '*' with 3 goes to 12, and so does '+' with -2.
        // The end itself is allowed and leaves nothing to read.
        int64_t to = *c == '*' ? static_cast<int64_t>(v.start) + n - 1 : static_cast<int64_t>(v.pos) + n;
        if (to < static_cast<int64_t>(v.start) || to > static_cast<int64_t>(v.end))
          luaL_argerror(L, arg - 1, "position out of the current view");
        v.pos = static_cast<size_t>(to);
        continue;
      }
      case ' ': continue;
      default: luaL_error(L, "invalid format character '%c'", *c);
    }
    // The cursor moves only after the value is pushed, so an error leaves it before the value that
    // failed.
    if (*c != '@') v.pos += static_cast<size_t>(r.p - start);
    ++pushed;
  }
  return pushed;
}

}  // namespace luaproto
