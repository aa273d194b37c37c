#pragma once
// What the driver is and can do, and the seven shader programs the renderer draws with. Entry
// points and extension queries come from libepoxy. Run set_up_renderer once, right after the
// window's OpenGL context is current and before anything is drawn.
#include <epoxy/gl.h>

#include <string>

struct GlCapabilities {
    std::string vendor = "NULL", renderer = "NULL", version = "NULL", extensions = "NULL";
    int major = 0, minor = 0;
    bool generate_mipmap = false;       // GL_SGIS_generate_mipmap
    bool framebuffer_objects = false;   // GL_EXT_framebuffer_object
    bool multitexture = false;          // GL_ARB_multitexture
    bool fragment_shaders = false;      // GL_ARB_fragment_shader
    bool vertex_shaders = false;        // GL_ARB_vertex_shader
    int texture_units = 1;
};

// Program slots; Fixed is the fixed-function pipeline.
enum ProgramSlot { Fixed, Lit, Env, NormLit, NormEnv, NormSpecLit, TerrainNormals, Terrain };
inline constexpr int kProgramSlots = 8;
inline constexpr int kMaxBones = 32;

struct ShaderProgram {
    GLhandleARB program = 0, vertex = 0, fragment = 0;
    GLint nbones = -1, bone_c = -1, bone_t = -1, bone_r = -1, envmat = -1;
    bool bones_looked_up = false, envmat_looked_up = false;
};

struct GlState {
    GlCapabilities caps;
    ShaderProgram programs[kProgramSlots];
    bool shaders_in_use = false;
    int current = Fixed;
    int program_changes = 0;  // the render statistics show this per frame
};
extern GlState gl_state;

// Reads the driver strings, the version, the capability flags and the texture units into
// gl_state.caps. Needs a current context.
void probe_gl();
// Whether the capabilities allow shader programs at all: fragment shaders and 4 texture units.
bool shaders_possible(const GlCapabilities& caps);
// Compiles and links the seven programs. On the first failure every program is deleted and the
// result is false: the run keeps to the fixed-function pipeline.
bool build_programs();
void delete_programs();

// probe_gl, the driver strings logged, and build_programs when shaders are possible and the
// player's "Use Shader Programs" allows them. Logs which path was chosen; true with shaders.
bool set_up_renderer(bool use_shader_programs);

// Makes a slot current; a slot above 7, the slot already current, or any slot but Fixed without
// shaders does nothing. Each change is counted.
void use_program(int slot);
// The bone palette of a skinned mesh for the current program (nothing while Fixed is current):
// `count` (at most 32) centres and translations, and 3x3 rotations given column by column.
void set_bones(int count, const float* centres, const float* translations, const float* rotations);
// The environment-map rotation (3x3, row by row) for the Env and NormEnv programs; Fixed is
// current afterwards.
void set_envmat(const float* m);

// The name of a slot's program ("lit", "env", ...).
const char* program_name(int slot);
