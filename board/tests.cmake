# SPDX-License-Identifier: MIT
# The boards' tests, included by tests/CMakeLists.txt in the ARMv5T build
# (board/README.md gives the whole path of a board case).

# board_data(VARIABLE ARG...): the lines board/data.sh ARG... prints, as a
# list (the boards and their jobs are read there and nowhere else).
function(board_data variable)
	execute_process(
		COMMAND env BOARD_DIR=${BOARD_DIR} ARM_BUILD=${PROJECT_BINARY_DIR}
			AARCH64_BUILD=${AARCH64_BUILD}
			bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/data.sh ${ARGN}
		OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE failed)
	if(failed)
		message(FATAL_ERROR "board/data.sh ${ARGN} failed: ${errors}")
	endif()
	string(STRIP "${lines}" lines)
	string(REPLACE "\n" ";" lines "${lines}")
	set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# add_board_job(BOARD JOB LABEL PLACES...): one boot of BOARD that plays
# JOB (test board.BOARD.JOB), and each of the job's cases a test of its own
# that reads its result from that boot's console ("board BOARD: NAME" for
# the job "cases", "board BOARD JOB: NAME" for the others), all with the
# CTest LABEL of the board ("" for none).
function(add_board_job board job label)
	if(job STREQUAL "cases")
		set(prefix "board ${board}")
	else()
		set(prefix "board ${board} ${job}")
	endif()
	set(boot board.${board}.${job})
	set(console ${CMAKE_CURRENT_BINARY_DIR}/${boot}.log)
	add_test(NAME ${boot}
		COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/play-job.sh
			${board} ${job} ${console})
	set_tests_properties(${boot} PROPERTIES
		FIXTURES_SETUP ${boot} SKIP_RETURN_CODE 77
		TIMEOUT 1200 ENVIRONMENT "${ARGN}")
	board_data(names cases ${board} ${job})
	add_console_cases("${prefix}" ${console} ${boot} ${names})
	if(label)
		set_tests_properties(${boot} PROPERTIES LABELS ${label})
		foreach(name ${names})
			set_tests_properties("${prefix}: ${name}" PROPERTIES LABELS ${label})
		endforeach()
	endif()
endfunction()

# add_console_cases(PREFIX LOG FIXTURE NAME...): each case of a job a test
# of its own ("PREFIX: NAME"), which reads its result from LOG, the console
# log that the test FIXTURE writes.
function(add_console_cases prefix log fixture)
	foreach(name ${ARGN})
		add_test(NAME "${prefix}: ${name}"
			COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/case-result.sh ${log} ${name})
		set_tests_properties("${prefix}: ${name}" PROPERTIES
			FIXTURES_REQUIRED ${fixture} SKIP_RETURN_CODE 77)
	endforeach()
endfunction()

# The emulated boards (board/boards/*.board), each with its jobs.  The
# board tooling's own cases (tests/cases/board_tooling.sh) boot the boards
# as make board does; tests/cases/board_data.sh checks the reader of their
# data.
function(add_board_tests)
	set(BOARD_DIR ${PROJECT_SOURCE_DIR}/build/board CACHE PATH
		"what board/build.sh builds the boards into")
	set(AARCH64_BUILD ${PROJECT_SOURCE_DIR}/build/aarch64 CACHE PATH
		"the aarch64 programs of an arm64 board (make aarch64)")
	set(places BOARD_DIR=${BOARD_DIR} ARM_BUILD=${PROJECT_BINARY_DIR}
		AARCH64_BUILD=${AARCH64_BUILD})
	# A board added or taken away configures the tests again.
	file(GLOB descriptions CONFIGURE_DEPENDS
		${CMAKE_CURRENT_FUNCTION_LIST_DIR}/boards/*.board)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
		${CMAKE_CURRENT_FUNCTION_LIST_DIR}/data.sh)

	board_data(boards boards)
	foreach(board ${boards})
		board_data(inputs inputs ${board})
		set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
			${inputs})
		board_data(jobs jobs ${board})
		board_data(label get ${board} label)
		foreach(job ${jobs})
			add_board_job(${board} ${job} "${label}" ${places})
		endforeach()
	endforeach()

	foreach(table board_tooling board_data)
		add_case_table(board board_scripts ${table} ${places}
			PROJECT_DIR=${PROJECT_SOURCE_DIR})
	endforeach()
	set_tests_properties(board.board_tooling PROPERTIES TIMEOUT 1200)

	# The boards as LAVA jobs (board/lava/), with lava-server's device
	# types that make lava-templates unpacks.
	set(LAVA_TEMPLATES
		${PROJECT_SOURCE_DIR}/build/lava-server/root/usr/share/lava-server/device-types
		CACHE PATH "lava-server's device types (make lava-templates)")
	foreach(table board_lava board_lava_run)
		add_case_table(board lava ${table} ${places}
			PROJECT_DIR=${PROJECT_SOURCE_DIR} LAVA_TEMPLATES=${LAVA_TEMPLATES})
	endforeach()
	set_tests_properties(board.board_lava_run PROPERTIES TIMEOUT 1200)
	# labgrid's environment for a served board (board/labgrid/).
	add_case_table(board labgrid board_labgrid PROJECT_DIR=${PROJECT_SOURCE_DIR})

	# The stand-in driver as the kernel's own style checker sees it, with
	# the script from the kernel source the boards are built from.
	add_test(NAME lint.checkpatch
		COMMAND sh ${PROJECT_SOURCE_DIR}/tests/tools/lint_driver.sh
			${BOARD_DIR}/linux
			${CMAKE_CURRENT_FUNCTION_LIST_DIR}/driver/adder.c
			${CMAKE_CURRENT_FUNCTION_LIST_DIR}/driver/simple_adder.c)
	set_tests_properties(lint.checkpatch PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
