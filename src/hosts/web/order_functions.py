#!/usr/bin/env python3
"""Puts the module's functions in an order that gzip finds more alike, in place.

    order_functions.py school-story.wasm

The linker leaves the functions in the order the compiler made them, which puts a function next
to ones unlike it; gzip then finds fewer of its byte strings in the 32 KB before it. Here each
function is put where deflate finds most of it in the bytes before it (largest first, then each
time the one of those left that gains most there), and every reference to a function's index
is changed to match: the calls, the function references, the table's elements, the exports,
the start function and the function names. Nothing else changes: the module does what it did,
instruction for instruction.
"""

import sys
import zlib

SECTION_TYPE, SECTION_IMPORT, SECTION_FUNCTION = 1, 2, 3
SECTION_EXPORT, SECTION_START, SECTION_ELEMENT, SECTION_CODE = 7, 8, 9, 10


def read_u(data, pos):
    """An unsigned LEB128 number at pos: (value, the position after it)."""
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def skip_leb(data, pos):
    while data[pos] & 0x80:
        pos += 1
    return pos + 1


def write_u(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


# Instructions without immediates, or with a fixed number of LEB128 ones, by opcode.
LEB_IMMEDIATES = {0x0C: 1, 0x0D: 1, 0x11: 2, 0x20: 1, 0x21: 1, 0x22: 1, 0x23: 1, 0x24: 1,
                  0x25: 1, 0x26: 1, 0x41: 1, 0x42: 1, 0x3F: 1, 0x40: 1}
LEB_IMMEDIATES.update({op: 2 for op in range(0x28, 0x3F)})  # loads and stores: align, offset
NO_IMMEDIATES = {0x00, 0x01, 0x05, 0x0B, 0x0F, 0x1A, 0x1B, 0xD1} | set(range(0x45, 0xC5))


def remap_body(body, new_index):
    """The function body with each call's and function reference's index mapped anew."""
    out = bytearray()
    pos = 0
    groups, pos = read_u(body, pos)  # the locals: counts and types
    for _ in range(groups):
        pos = skip_leb(body, pos)
        pos += 1
    out += body[:pos]
    while pos < len(body):
        op = body[pos]
        start = pos
        pos += 1
        if op in (0x10, 0xD2):  # call, ref.func
            index, pos = read_u(body, pos)
            out.append(op)
            out += write_u(new_index[index])
            continue
        if op in NO_IMMEDIATES:
            pass
        elif op in LEB_IMMEDIATES:
            for _ in range(LEB_IMMEDIATES[op]):
                pos = skip_leb(body, pos)
        elif op in (0x02, 0x03, 0x04):  # block, loop, if: a block type
            pos = skip_leb(body, pos)
        elif op == 0x0E:  # br_table
            count, pos = read_u(body, pos)
            for _ in range(count + 1):
                pos = skip_leb(body, pos)
        elif op == 0x43:
            pos += 4
        elif op == 0x44:
            pos += 8
        elif op == 0x1C:  # select with types
            count, pos = read_u(body, pos)
            pos += count
        elif op == 0xD0:  # ref.null
            pos += 1
        elif op == 0xFC:
            sub, pos = read_u(body, pos)
            if sub > 7:  # only the saturating conversions are known here
                raise ValueError(f"instruction 0xFC {sub} not known")
        else:
            raise ValueError(f"instruction {op:#x} not known")
        out += body[start:pos]
    return bytes(out)


def sections(data):
    pos = 8
    while pos < len(data):
        sid = data[pos]
        size, body = read_u(data, pos + 1)
        yield sid, data[body:body + size]
        pos = body + size


def vector(items):
    return write_u(len(items)) + b"".join(items)


def stored_after(body, before):
    """The bytes deflate stores `body` in with `before` (the last 32 KB) in its window."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY, before) \
        if before else zlib.compressobj(9, zlib.DEFLATED, -15)
    return len(packer.compress(body) + packer.flush())


def order(bodies):
    """Largest first, then each time, of the 64 largest left, the body that deflate gains most
    on after the bytes placed before it (a few seconds; all of them left: twice as long, for
    35 bytes)."""
    left = sorted(range(len(bodies)), key=lambda i: (-len(bodies[i]), i))
    alone = [stored_after(b, b"") for b in bodies]
    placed = [left.pop(0)]
    stream = bytearray(bodies[placed[0]])
    while left:
        before = bytes(stream[-32768:])
        best = min(left[:64], key=lambda i: (stored_after(bodies[i], before) - alone[i], i))
        left.remove(best)
        placed.append(best)
        stream += bodies[best]
    return placed


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    parts = list(sections(data))
    imported = 0
    for sid, body in parts:
        if sid == SECTION_IMPORT:
            count, pos = read_u(body, 0)
            for _ in range(count):
                for _ in range(2):  # module and field names
                    length, pos = read_u(body, pos)
                    pos += length
                kind = body[pos]
                pos += 1
                if kind == 0:
                    imported += 1
                    pos = skip_leb(body, pos)
                elif kind == 1:  # table: type, limits
                    flags = body[pos + 1]
                    pos = skip_leb(body, pos + 2)
                    if flags & 1:
                        pos = skip_leb(body, pos)
                elif kind == 2:  # memory: limits
                    flags = body[pos]
                    pos = skip_leb(body, pos + 1)
                    if flags & 1:
                        pos = skip_leb(body, pos)
                elif kind == 3:  # global: type, mutability
                    pos += 2
                else:
                    raise ValueError(f"import kind {kind} not known")
    types = next(body for sid, body in parts if sid == SECTION_FUNCTION)
    code = next(body for sid, body in parts if sid == SECTION_CODE)
    count, pos = read_u(types, 0)
    type_of = []
    for _ in range(count):
        t, pos = read_u(types, pos)
        type_of.append(t)
    _, pos = read_u(code, 0)
    bodies = []
    for _ in range(count):
        size, pos = read_u(code, pos)
        bodies.append(code[pos:pos + size])
        pos += size
    placed = order(bodies)
    new_index = list(range(imported + count))
    for new, old in enumerate(placed):
        new_index[imported + old] = imported + new

    out = bytearray(data[:8])
    for sid, body in parts:
        if sid == SECTION_FUNCTION:
            body = vector([write_u(type_of[old]) for old in placed])
        elif sid == SECTION_CODE:
            remapped = [remap_body(bodies[old], new_index) for old in placed]
            body = vector([write_u(len(b)) + b for b in remapped])
        elif sid == SECTION_EXPORT:
            n, pos = read_u(body, 0)
            items = []
            for _ in range(n):
                start = pos
                length, pos = read_u(body, pos)
                pos += length
                kind = body[pos]
                index, after = read_u(body, pos + 1)
                head = body[start:pos + 1]
                items.append(head + write_u(new_index[index] if kind == 0 else index))
                pos = after
            body = vector(items)
        elif sid == SECTION_START:
            index, _ = read_u(body, 0)
            body = write_u(new_index[index])
        elif sid == SECTION_ELEMENT:
            n, pos = read_u(body, 0)
            items = []
            for _ in range(n):
                flags, pos = read_u(body, pos)
                if flags not in (0, 2):
                    raise ValueError(f"element segment kind {flags} not known")
                start = pos
                if flags == 2:
                    pos = skip_leb(body, pos)  # the table
                if body[pos] not in (0x23, 0x41):  # the offset: global.get or i32.const
                    raise ValueError(f"element offset {body[pos]:#x} not known")
                pos = skip_leb(body, pos + 1)
                if body[pos] != 0x0B:
                    raise ValueError("element offset not a constant")
                pos += 1
                if flags == 2:
                    pos += 1  # elemkind
                head = write_u(flags) + body[start:pos]
                m, pos = read_u(body, pos)
                funcs = []
                for _ in range(m):
                    index, pos = read_u(body, pos)
                    funcs.append(write_u(new_index[index]))
                items.append(head + vector(funcs))
            body = vector(items)
        elif sid == 0 and body[1:5] == b"name" and body[0] == 4:
            body = rename(body, new_index)
        out.append(sid)
        out += write_u(len(body)) + body
    open(path, "wb").write(bytes(out))


def rename(body, new_index):
    """The name section with its function names under their new indices (local names dropped)."""
    out = bytearray(body[:5])
    pos = 5
    while pos < len(body):
        sub = body[pos]
        size, start = read_u(body, pos + 1)
        end = start + size
        if sub == 1:
            n, p = read_u(body, start)
            entries = []
            for _ in range(n):
                index, p = read_u(body, p)
                length, q = read_u(body, p)
                entries.append((new_index[index], body[p:q + length]))
                p = q + length
            entries.sort()
            content = vector([write_u(i) + name for i, name in entries])
            out += bytes([1]) + write_u(len(content)) + content
        elif sub != 2:
            out += body[pos:end]
        pos = end
    return bytes(out)


if __name__ == "__main__":
    main()
