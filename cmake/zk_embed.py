"""zk_embed.py IN OUT NAME: a binary file as a C array in a header."""
import sys

data = open(sys.argv[1], "rb").read()
name = sys.argv[3]
lines = [", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
with open(sys.argv[2], "w") as out:
    out.write("// Generated from %s; do not edit.\n#pragma once\n" % sys.argv[1])
    out.write("static const unsigned char %s[] = {\n  %s\n};\n" % (name, ",\n  ".join(lines) or "0"))
    out.write("static const unsigned %s_size = %d;\n" % (name, len(data)))
