"""zk_embed.py BIN OUT NAME [-- LINKER ARGS...]

Runs the linker when one is given (dropping the SH linker's warning about
its little-endian emulations, which big-endian output does not need), then
writes the flat binary BIN as a C array in the header OUT."""
import subprocess
import sys

args = sys.argv[1:]
link = []
if "--" in args:
    i = args.index("--")
    args, link = args[:i], args[i + 1:]
binary, out_path, name = args
if link:
    r = subprocess.run(link, capture_output=True, text=True)
    for line in (r.stdout + r.stderr).splitlines():
        if "could not find any targets that match endianness requirement" not in line:
            print(line, file=sys.stderr)
    if r.returncode != 0:
        sys.exit(r.returncode)
data = open(binary, "rb").read()
lines = [", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
with open(out_path, "w") as out:
    out.write("// Generated from %s; do not edit.\n#pragma once\n" % binary)
    out.write("static const unsigned char %s[] = {\n  %s\n};\n" % (name, ",\n  ".join(lines) or "0"))
    out.write("static const unsigned %s_size = %d;\n" % (name, len(data)))
