# The tree-sitter runtime and the three grammars come pinned from package-lock.json into
# node_modules/; they are compiled here and linked statically into veltra_core.
set(VELTRA_NODE_MODULES ${PROJECT_SOURCE_DIR}/node_modules)
set(TREE_SITTER_RUNTIME ${VELTRA_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)

if(NOT EXISTS ${TREE_SITTER_RUNTIME}/src/lib.c)
  find_program(NPM_PROGRAM npm REQUIRED)
  message(STATUS "Installing the pinned tree-sitter packages (npm ci)")
  execute_process(COMMAND ${NPM_PROGRAM} ci --ignore-scripts --legacy-peer-deps
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0 OR NOT EXISTS ${TREE_SITTER_RUNTIME}/src/lib.c)
    message(FATAL_ERROR "npm ci failed: the tree-sitter packages are missing")
  endif()
endif()

# Fixes the published grammars need are carried as patches in third_party/patches/ and applied to
# copies in the build directory; node_modules/ stays exactly as installed.
find_program(PATCH_PROGRAM patch REQUIRED)
set(VELTRA_PATCHED_SOURCES ${CMAKE_BINARY_DIR}/patched-grammars)
set(VELTRA_PYTHON_SCANNER ${VELTRA_PATCHED_SOURCES}/tree-sitter-python/scanner.c)
set(VELTRA_PYTHON_SCANNER_PATCH
    ${PROJECT_SOURCE_DIR}/third_party/patches/tree-sitter-python-scanner-serialize.patch)
add_custom_command(
  OUTPUT ${VELTRA_PYTHON_SCANNER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRA_PATCHED_SOURCES}/tree-sitter-python
  COMMAND ${PATCH_PROGRAM} --quiet --batch --forward --fuzz=0 --reject-file=- -o ${VELTRA_PYTHON_SCANNER}
          ${VELTRA_NODE_MODULES}/tree-sitter-python/src/scanner.c ${VELTRA_PYTHON_SCANNER_PATCH}
  DEPENDS ${VELTRA_NODE_MODULES}/tree-sitter-python/src/scanner.c ${VELTRA_PYTHON_SCANNER_PATCH}
  COMMENT "Patching the tree-sitter-python scanner"
  VERBATIM)

add_library(veltra_tree_sitter STATIC
  ${TREE_SITTER_RUNTIME}/src/lib.c
  ${VELTRA_NODE_MODULES}/tree-sitter-python/src/parser.c
  ${VELTRA_PYTHON_SCANNER}
  # tree-sitter-typescript carries an older nested tree-sitter-javascript; the top-level one is ours.
  ${VELTRA_NODE_MODULES}/tree-sitter-javascript/src/parser.c
  ${VELTRA_NODE_MODULES}/tree-sitter-javascript/src/scanner.c
  ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/parser.c
  ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/scanner.c)
set_target_properties(veltra_tree_sitter PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden)
target_include_directories(veltra_tree_sitter PUBLIC ${TREE_SITTER_RUNTIME}/include
                                              PRIVATE ${TREE_SITTER_RUNTIME}/src)
target_compile_options(veltra_tree_sitter PRIVATE -w)
target_compile_definitions(veltra_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
# The TypeScript scanner includes a header shared by both dialects, which expects the dialect's src/.
set_source_files_properties(${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/scanner.c
                            PROPERTIES INCLUDE_DIRECTORIES ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src)
# The patched copy includes its grammar's headers from the package.
set_source_files_properties(${VELTRA_PYTHON_SCANNER}
                            PROPERTIES INCLUDE_DIRECTORIES ${VELTRA_NODE_MODULES}/tree-sitter-python/src)
# The scanners allocate through the runtime's allocator, so that what they hold counts against a
# parse's memory budget (extract/parse_memory.h).
set_source_files_properties(
  ${VELTRA_PYTHON_SCANNER} ${VELTRA_NODE_MODULES}/tree-sitter-javascript/src/scanner.c
  ${VELTRA_NODE_MODULES}/tree-sitter-typescript/typescript/src/scanner.c
  PROPERTIES COMPILE_DEFINITIONS TREE_SITTER_REUSE_ALLOCATOR)
