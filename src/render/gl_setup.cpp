/*
 * Owns the one global GlState and fills it. probe_gl records the driver's strings and extension
 * flags, and set_up_renderer chooses between shader programs and the fixed pipeline.
 * build_programs compiles and links a vertex and fragment shader for each slot from 1 to 7, taking
 * the sources from vertex_source and fragment_source. Slot 0, Fixed, never holds a program, so
 * making it current binds handle 0. set_bones and set_envmat look up uniform locations lazily and
 * cache them per program until delete_programs resets the slot.
 */
#include "render/gl_setup.h"

#include <cstdio>
#include <vector>

#include "platform/log.h"
#include "render/shader_sources.h"

GlState gl_state;

namespace {

// Indexed by ProgramSlot; used in the log messages and by program_name.
const char* const kProgramNames[kProgramSlots] = {
    "fixed", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain",
};

std::string gl_string(GLenum name) {
    const GLubyte* text = glGetString(name);
    // A null string, as when no context is current, is stored as "NULL", matching the capability
    // defaults.
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Logs a stage's info log when the driver wrote one; true when the stage succeeded.
bool check_object(GLhandleARB object, GLenum status, const char* what, int slot) {
    GLint ok = 0, length = 0;
    glGetObjectParameterivARB(object, status, &ok);
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating null, so 1 means an empty log. The buffer gets
    // one extra zeroed byte so that the text is null-terminated regardless.
    if (length > 1) {
        std::vector<GLcharARB> text(size_t(length) + 1, 0);
        glGetInfoLogARB(object, length, nullptr, text.data());
        log_printf("%s for %s:\n%s\n", what, kProgramNames[slot], text.data());
    }
    return ok != 0;
}

GLhandleARB compile(GLenum kind, const std::string& source, const char* what, int slot) {
    GLhandleARB shader = glCreateShaderObjectARB(kind);
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    // A failed shader is deleted here and 0 is returned, which build_program treats as failure.
    if (!check_object(shader, GL_OBJECT_COMPILE_STATUS_ARB, what, slot)) {
        glDeleteObjectARB(shader);
        return 0;
    }
    return shader;
}

bool build_program(int slot) {
    ShaderProgram& p = gl_state.programs[slot];
    p.vertex = compile(GL_VERTEX_SHADER_ARB, vertex_source(slot), "vertex shader status", slot);
    // On failure, the handles created so far stay in the slot so that delete_programs can free
    // them.
    if (!p.vertex) return false;
    p.fragment = compile(GL_FRAGMENT_SHADER_ARB, fragment_source(slot), "fragment shader status", slot);
    if (!p.fragment) return false;
    p.program = glCreateProgramObjectARB();
    glAttachObjectARB(p.program, p.vertex);
    glAttachObjectARB(p.program, p.fragment);
    glLinkProgramARB(p.program);
    // A failed link leaves the program and both shaders in the slot for delete_programs to
    // release.
    return check_object(p.program, GL_OBJECT_LINK_STATUS_ARB, "link status", slot);
}

void set_sampler(int slot, const char* name, int unit) {
    GLint at = glGetUniformLocationARB(gl_state.programs[slot].program, name);
    // -1 means the program has no active uniform by that name, so nothing is set.
    if (at == -1) return;
    // glUniform writes to the current program, so the slot is made current first.
    use_program(slot);
    glUniform1iARB(at, unit);
}

}  // namespace

const char* program_name(int slot) { return slot >= 0 && slot < kProgramSlots ? kProgramNames[slot] : "?"; }

void probe_gl() {
    GlCapabilities& caps = gl_state.caps;
    // Reset first so that nothing from an earlier probe survives.
    caps = GlCapabilities{};
    caps.vendor = gl_string(GL_VENDOR);
    caps.renderer = gl_string(GL_RENDERER);
    caps.version = gl_string(GL_VERSION);
    caps.extensions = gl_string(GL_EXTENSIONS);
    // Reads the leading major.minor; for example, "2.1.2 ..." gives 2 and 1. A string that does
    // not parse sets both to 0.
    if (sscanf(caps.version.c_str(), "%d.%d", &caps.major, &caps.minor) != 2) caps.major = caps.minor = 0;
    caps.generate_mipmap = epoxy_has_gl_extension("GL_SGIS_generate_mipmap");
    caps.framebuffer_objects = epoxy_has_gl_extension("GL_EXT_framebuffer_object");
    caps.multitexture = epoxy_has_gl_extension("GL_ARB_multitexture");
    caps.fragment_shaders = epoxy_has_gl_extension("GL_ARB_fragment_shader");
    caps.vertex_shaders = epoxy_has_gl_extension("GL_ARB_vertex_shader");
    // Without multitexture the unit count stays 1, which on its own makes shaders_possible false.
    if (caps.multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        caps.texture_units = units;
        log_printf("%d texture units\n", units);
    }
}

bool shaders_possible(const GlCapabilities& caps) {
    return caps.fragment_shaders && caps.texture_units >= 4;
}

void delete_programs() {
    // Slot 0, Fixed, is skipped because it holds no GL objects.
    for (int slot = 1; slot < kProgramSlots; ++slot) {
        ShaderProgram& p = gl_state.programs[slot];
        if (p.program) {
            if (p.vertex) glDetachObjectARB(p.program, p.vertex);
            if (p.fragment) glDetachObjectARB(p.program, p.fragment);
            glDeleteObjectARB(p.program);
        }
        // The shader handles are deleted even when no program was created, as happens after a
        // failed fragment compile.
        if (p.vertex) glDeleteObjectARB(p.vertex);
        if (p.fragment) glDeleteObjectARB(p.fragment);
        // Resetting the slot also clears its cached uniform locations, which belonged to the
        // deleted program.
        p = ShaderProgram{};
    }
    // Handle 0 returns GL to the fixed pipeline; this call is made only if a program was bound.
    if (gl_state.current != Fixed && gl_state.shaders_in_use) glUseProgramObjectARB(0);
    gl_state.current = Fixed;
    gl_state.shaders_in_use = false;
}

bool build_programs() {
    if (!gl_state.caps.vertex_shaders || !gl_state.caps.fragment_shaders) return false;
    // Every slot starts empty, so the cached lookup flags are cleared and a failure partway
    // through leaves only this build's handles.
    for (ShaderProgram& p : gl_state.programs) p = ShaderProgram{};
    for (int slot = 1; slot < kProgramSlots; ++slot) {
        if (!build_program(slot)) {
            delete_programs();
            return false;
        }
    }
    // This is set before the samplers because use_program, which set_sampler calls, does nothing
    // while shaders_in_use is false.
    gl_state.shaders_in_use = true;
    // Sampler uniforms take texture unit numbers: the normal maps use unit 1, the specular maps
    // unit 2 and the terrain-normals base texture unit 1.
    for (int slot : {NormLit, NormEnv, NormSpecLit, Terrain}) set_sampler(slot, "nmap", 1);
    for (int slot : {NormSpecLit, Terrain}) set_sampler(slot, "smap", 2);
    set_sampler(TerrainNormals, "base", 1);
    // set_sampler may have left another slot current; making Fixed current binds handle 0, the
    // fixed pipeline.
    use_program(Fixed);
    return true;
}

bool set_up_renderer(bool use_shader_programs) {
    probe_gl();
    const GlCapabilities& caps = gl_state.caps;
    log_printf("GL_VENDOR: %s\n", caps.vendor.c_str());
    log_printf("GL_RENDERER: %s\n", caps.renderer.c_str());
    log_printf("GL_VERSION: %s\n", caps.version.c_str());
    log_printf("GL_EXTENSIONS: %s\n", caps.extensions.c_str());
    bool built = false;
    // The branches are tested in order, and built is assigned only in the third. So build_programs
    // runs only when shaders are possible and allowed, and every fallback returns false.
    if (!shaders_possible(caps)) {
        log_printf("Rendering with the fixed-function pipeline: the driver offers no fragment "
                   "shaders or fewer than 4 texture units\n");
    } else if (!use_shader_programs) {
        log_printf("Rendering with the fixed-function pipeline: shader programs are turned off\n");
    } else if (!(built = build_programs())) {
        log_printf("Rendering with the fixed-function pipeline: the shader programs did not build\n");
    } else {
        log_printf("Rendering with shader programs\n");
    }
    return built;
}

void use_program(int slot) {
    // Returning when the slot is already current keeps program_changes to real switches.
    if (slot < 0 || slot >= kProgramSlots || slot == gl_state.current) return;
    // Without shaders, current never leaves Fixed.
    if (!gl_state.shaders_in_use) return;
    glUseProgramObjectARB(gl_state.programs[slot].program);
    gl_state.current = slot;
    ++gl_state.program_changes;
}

void set_bones(int count, const float* centres, const float* translations, const float* rotations) {
    if (gl_state.current == Fixed) return;
    ShaderProgram& p = gl_state.programs[gl_state.current];
    // Locations are looked up once per program and kept until delete_programs resets the slot. A
    // location of -1 means the shader lacks that uniform, and its upload is skipped.
    if (!p.bones_looked_up) {
        p.nbones = glGetUniformLocationARB(p.program, "nbones");
        p.bone_c = glGetUniformLocationARB(p.program, "bone_c");
        p.bone_t = glGetUniformLocationARB(p.program, "bone_t");
        p.bone_r = glGetUniformLocationARB(p.program, "bone_r");
        p.bones_looked_up = true;
    }
    // The count is clamped to 0..32, so for example 40 bones upload only the first 32. nbones is
    // still written at 0, so the shader sees an empty palette.
    if (count < 0) count = 0;
    if (count > kMaxBones) count = kMaxBones;
    if (p.nbones != -1) glUniform1iARB(p.nbones, count);
    if (count == 0) return;
    if (p.bone_c != -1) glUniform3fvARB(p.bone_c, count, centres);
    if (p.bone_t != -1) glUniform3fvARB(p.bone_t, count, translations);
    // With GL_FALSE the rotations are read as given, column by column.
    if (p.bone_r != -1) glUniformMatrix3fvARB(p.bone_r, count, GL_FALSE, rotations);
}

void set_envmat(const float* m) {
    if (!gl_state.shaders_in_use) return;
    // Rows become columns because the upload below passes GL_FALSE and so reads the array column
    // by column.
    const float transposed[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    for (int slot : {Env, NormEnv}) {
        // Each program must be current to receive its uniform; these switches count in
        // program_changes like any other.
        use_program(slot);
        ShaderProgram& p = gl_state.programs[slot];
        if (!p.envmat_looked_up) {
            p.envmat = glGetUniformLocationARB(p.program, "envmat");
            p.envmat_looked_up = true;
        }
        if (p.envmat != -1) glUniformMatrix3fvARB(p.envmat, 1, GL_FALSE, transposed);
    }
    use_program(Fixed);
}
