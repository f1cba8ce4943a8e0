// The Windows program's entry point.
#include "uForm.h"

#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // A file dropped on dings.exe arrives as its argument.
    if (const int answered = AnswerCommandLine(GetCommandLineW(), DataFileName); answered >= 0)
        return answered;
    // Screen readers' names for the controls go through COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        TForm1 form;
        form.Show();
        status = RunMessageLoop(form);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}
