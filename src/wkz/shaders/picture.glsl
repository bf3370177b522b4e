// The bindings every picture kernel reads, in SDL_GPU's order: the frame
// record, the VRAM image, the colour table, the row table, line_buf and the
// shown framebuffer.
layout(std430, set = 0, binding = 0) readonly buffer Head { uint HD[]; };
layout(std430, set = 0, binding = 1) readonly buffer Image { uint VI[]; };
layout(std430, set = 0, binding = 2) readonly buffer Colours { uint CT[]; };
layout(std430, set = 0, binding = 3) readonly buffer Rows { int RT[]; };
layout(std430, set = 0, binding = 4) readonly buffer LineBuf { uint LB[]; };
layout(std430, set = 0, binding = 5) readonly buffer Frame { uint FB[]; };
