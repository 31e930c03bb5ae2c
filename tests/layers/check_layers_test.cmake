# Runs cmake/check_layers.cmake on a small tree of its own: the tree as it is passes (every
# include form the check must let through is in it); with a file planted for each fault, the
# check fails and names every planted file, its line and the rule it breaks, and nothing else.
#
#   -D CHECK=<cmake/check_layers.cmake> -D WORKDIR=<folder, emptied first>

set(tree "${WORKDIR}/tree")
file(REMOVE_RECURSE "${WORKDIR}")

# The planted include goes on line 4, after an include of the standard library and a line
# whose semicolons and open bracket would throw a line count made from a CMake list.
set(preamble "// planted\n#include <vector>\nstatic const char* kOpen = \"[\"; static int kPair[2] = {0, 1};\n")

function(write path text)
  file(WRITE "${tree}/${path}" "${text}\n")
endfunction()

# Every engine folder the includes below reach, its public and internal headers, the seam, and
# an include of each allowed form.
write(engine/core/log.h "#pragma once")
write(engine/core/jobs_internal.h "#pragma once")
write(engine/core/jobs.cpp "#include \"engine/core/jobs_internal.h\"")
write(engine/world/scene.h "#pragma once\n#include <engine/core/log.h>\n#include \"../core/log.h\"")
write(engine/world/physics/body.h "#pragma once\n#include \"../scene.h\"\n#include \"engine/world/../core/log.h\"")
write(engine/render/renderer.h "#pragma once\n#include \"engine/world/scene.h\"")
write(engine/render/renderer_internal.h "#pragma once\n#include \"renderer.h\"")
write(engine/render/renderer_test_access.h "#pragma once\n#include \"engine/render/renderer_internal.h\"")
write(engine/render/lighting_pass.cpp "#include \"engine/render/renderer_internal.h\"")
write(engine/render/passes/fog_pass.cpp "#include \"../renderer_internal.h\"")
write(apps/shell/app.h "#pragma once\n#include <engine/render/renderer.h>")
write(apps/viewer/main.cpp "#include \"../shell/app.h\"")
write(editor/editor.h "#pragma once\n#include \"engine/render/renderer.h\"")
write(tools/sample.cpp "#include \"apps/shell/app.h\"\n#include \"engine/world/physics/body.h\"")
write(tests/render/render_fixture.h "#pragma once\n#include \"engine/render/renderer_test_access.h\"")
write(tests/render/renderer_test.cpp "#include \"render_fixture.h\"\n#include \"editor/editor.h\"")
write(tests/core/jobs_test.cpp "#include \"engine/core/jobs_internal.h\"")
write(bench/render/frame_bench.cpp "#include \"tests/../engine/render/renderer_test_access.h\"")
write(fuzz/fuzz_jobs.cpp "#include <engine/core/jobs_internal.h>")

function(run_check out_status out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DVELKO_ROOT=${tree} -P "${CHECK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

run_check(status text)
if(NOT status EQUAL 0)
  message(SEND_ERROR "the tree with every allowed form fails the check:\n${text}")
endif()

# planted(<fault the check must name> <file> <include line> [<file> <text>]): the file gets
# the preamble and the include line (line 4); a second file, written as it is, is what the
# include reaches and breaks no rule itself. The faults are checked together below, each in a
# file of its own.
set(expected "")
function(planted fault path line)
  write("${path}" "${preamble}${line}")
  if(ARGC GREATER 3)
    write("${ARGV3}" "${ARGV4}")
  endif()
  list(APPEND expected "${path}:4: ${fault}")
  set(expected "${expected}" PARENT_SCOPE)
endfunction()

set(world_rule "engine/world may not include engine/render (it may include: core platform gpu)")
set(sealed_rule "internal to engine/render (tests and benchmarks reach it through engine/render/renderer_test_access.h)")
set(seam_rule "the renderer's seam for tests and benchmarks only")

# An engine folder that reaches a folder above it, in every way a name can reach it.
planted("${world_rule}" engine/world/angle.h "#include <engine/render/renderer.h>")
planted("\"../render/renderer.h\" is engine/render/renderer.h: ${world_rule}"
        engine/world/climb.h "#include \"../render/renderer.h\"")
planted("\"engine/world/../render/renderer.h\" is engine/render/renderer.h: ${world_rule}"
        engine/world/dots.h "#  include \"engine/world/../render/renderer.h\"")
planted("${world_rule}" engine/world/physics/deep/shape.cpp "#include \"engine/render/renderer.h\"")
planted("engine/ui may not include engine/formats (it may include: core platform gpu render)"
        engine/ui/level_menu.cpp "#include \"engine/formats/level.h\"" engine/formats/level.h "#pragma once")

# The engine reaching the programs above it.
planted("engine may not include editor (it may include: engine)" engine/core/up.h "#include \"editor/editor.h\"")
planted("\"../../apps/shell/app.h\" is apps/shell/app.h: engine may not include apps (it may include: engine)"
        engine/gpu/up.cpp "#include \"../../apps/shell/app.h\"")
# The programs reaching each other.
planted("editor may not include apps (it may include: engine editor)" editor/shell.cpp "#include <apps/shell/app.h>")
planted("apps may not include tests (it may include: engine apps)" apps/viewer/fixture.cpp
        "#include \"tests/render/render_fixture.h\"")

# Internal headers outside their folder: the renderer's inside, directly or through a header
# that includes it, from any program, tool or test; another folder's inside from a program or
# another engine folder; the seam anywhere but in tests and benchmarks.
planted("engine/render/renderer_internal.h is ${sealed_rule}" editor/peek.cpp "#include \"engine/render/renderer_internal.h\"")
planted("\"../../engine/render/renderer_internal.h\" is engine/render/renderer_internal.h: it is ${sealed_rule}"
        apps/viewer/peek.cpp "#include \"../../engine/render/renderer_internal.h\"")
planted("engine/render/renderer_internal.h is ${sealed_rule}" tests/render/peek_test.cpp "#include <engine/render/renderer_internal.h>")
planted("engine/render/inside.h carries engine/render/renderer_internal.h, which is ${sealed_rule}"
        tools/inside.cpp "#include \"engine/render/inside.h\""
        engine/render/inside.h "#pragma once\n#include \"renderer_internal.h\"")
# ... or through a link to it.
file(CREATE_LINK "${tree}/engine/render/renderer_internal.h" "${tree}/tools/inside_link.h" SYMBOLIC)
planted("\"inside_link.h\" is engine/render/renderer_internal.h: it is ${sealed_rule}"
        tools/linked.cpp "#include \"inside_link.h\"")
planted("engine/core/jobs_internal.h is internal to engine/core" tools/jobs.cpp "#include \"engine/core/jobs_internal.h\"")
planted("\"../core/jobs_internal.h\" is engine/core/jobs_internal.h: it is internal to engine/core"
        engine/world/jobs_user.cpp "#include \"../core/jobs_internal.h\"")
planted("engine/render/renderer_test_access.h is ${seam_rule}" tools/seam.cpp "#include \"engine/render/renderer_test_access.h\"")
planted("\"renderer_test_access.h\" is engine/render/renderer_test_access.h: it is ${seam_rule}"
        engine/render/seam_user.cpp "#include \"renderer_test_access.h\"")

run_check(status text)
if(status EQUAL 0)
  message(SEND_ERROR "the check passes a tree with every fault planted:\n${text}")
endif()
foreach(fault IN LISTS expected)
  string(FIND "${text}" "${fault}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the check does not report \"${fault}\"")
  endif()
endforeach()
# ... and nothing else: the files the faults reach are no faults themselves.
list(LENGTH expected planted)
string(FIND "${text}" " ${planted} include line(s) or folder(s) break the layers" at)
if(at EQUAL -1)
  message(SEND_ERROR "the check reports other faults than the ${planted} planted:\n${text}")
endif()

# A folder of the build with no row would go unchecked.
file(REMOVE_RECURSE "${tree}")
write(samples/CMakeLists.txt "project(sample)")
run_check(status text)
string(FIND "${text}" "samples: a folder with no row" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "a folder with no row: expected the check to name it, got status ${status}:\n${text}")
endif()

file(REMOVE_RECURSE "${WORKDIR}")
