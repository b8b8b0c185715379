// The natives of the Java bindings, as the native tests call them through the fake JNI environment:
// every one that both libraries export, with the types that the JNI passes.
#pragma once

#include <jni.h>

extern "C" {
// The tests' setup calls init0 first, then initializeFramework0. Teardown calls
// terminateFramework0, then destroy0.
void JNICALL Java_com_kelt_orv_zema_ZEMA_init0(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_ZEMA_destroy0(JNIEnv *, jobject);
// The setup passes null as the third argument, and the framework starts on its defaults.
void JNICALL Java_com_kelt_orv_zema_ZEMA_initializeFramework0(JNIEnv *, jobject, jobject);
void JNICALL Java_com_kelt_orv_zema_ZEMA_terminateFramework0(JNIEnv *, jobject);
// The definition arrives as a jstring, and the fake hands it over through Parse's cast. The last
// argument is the object to fill, named sd there.
void JNICALL Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(JNIEnv *, jobject, jstring, jobject);
// toC, toJava and free are declared here for each binding class, each taking only the object it is
// called on.
void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Field_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Field_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Field_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Row_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Row_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_Row_free(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_RowSet_toC(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_RowSet_toJava(JNIEnv *, jobject);
void JNICALL Java_com_kelt_orv_zema_RowSet_free(JNIEnv *, jobject);
// The returned jint is the token that StartProvider keeps in gToken for later serve and terminate
// calls. StartProvider always passes 0 as the jbyte.
jint JNICALL Java_com_kelt_orv_zema_NativeProvider_initializeProvider0(JNIEnv *, jobject, jstring, jobject, jbyte);
// Serve passes the token, then sd, then the row-set object, in that order.
void JNICALL Java_com_kelt_orv_zema_NativeProvider_serviceProvider0(JNIEnv *, jobject, jint, jobject, jobject);
// StopProvider passes only the token that initializeProvider0 returned.
void JNICALL Java_com_kelt_orv_zema_NativeProvider_terminateProvider0(JNIEnv *, jobject, jint);
}
